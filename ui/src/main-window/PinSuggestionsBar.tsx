// The bar above the history list offering to pin items used often.
import { pinSuggestionKind, pinSuggestionPreview } from "./quickPasteModel";
import type { PinSuggestion } from "./pinSuggestions";

export interface PinSuggestionsBarProps {
  suggestions: PinSuggestion[];
  disabled: boolean;
  onPin(suggestion: PinSuggestion): void;
  onDismiss(suggestion: PinSuggestion): void;
}

export function PinSuggestionsBar({ suggestions, disabled, onPin, onDismiss }: PinSuggestionsBarProps) {
  if (suggestions.length === 0) return null;
  return (
    <section className="pin-suggestions-bar" aria-label="ピン留め候補">
      <div className="pin-suggestions-header">
        <h2>ピン留め候補</h2>
        <span className="pin-suggestions-caption">よく使う履歴</span>
      </div>
      {suggestions.slice(0, 2).map((s) => (
        <div key={s.item.id} className="pin-suggestion-row">
          <span className="pin-suggestion-kind">{pinSuggestionKind(s.item.itemKind)}</span>
          <span className="pin-suggestion-preview">{pinSuggestionPreview(s.item)}</span>
          <span className="pin-suggestion-usage">{`${s.totalUseCount}回 / ${s.usedDateCount}日`}</span>
          <button type="button" data-no-drag="" disabled={disabled} onClick={() => onPin(s)}>ピン留め</button>
          <button type="button" data-no-drag="" disabled={disabled} onClick={() => onDismiss(s)}>候補から外す</button>
        </div>
      ))}
    </section>
  );
}

// The search field of the search overlay.
import type { Ref } from "react";
import { useI18n } from "../i18n/I18nProvider";

export interface SearchBoxProps {
  value: string;
  onChange(value: string): void;
  className?: string;
  inputRef?: Ref<HTMLInputElement>;
}

export function SearchBox({ value, onChange, className, inputRef }: SearchBoxProps) {
  const { t } = useI18n();
  return (
    <label className={className ? `search-box ${className}` : "search-box"}>
      <span className="visually-hidden">{t("common.search")}</span>
      <input
        ref={inputRef}
        type="search"
        data-no-drag=""
        aria-label={t("search.placeholder")}
        placeholder={t("search.placeholder")}
        autoComplete="off"
        spellCheck={false}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
}

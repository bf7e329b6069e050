// The input rescue view's frame. Its groups, versions and actions come with
// the input rescue feature; until then it says so and leads back.
export interface WorkRescueViewProps {
  initialFilter: "recent" | "lost" | "search";
  initialQuery: string;
  onBack(): void;
}

export function WorkRescueView({ onBack }: WorkRescueViewProps) {
  return (
    <section className="work-rescue-view" aria-label="入力レスキュー">
      <header className="work-rescue-header">
        <h2>入力レスキュー</h2>
        <button type="button" data-no-drag="" onClick={onBack}>戻る</button>
      </header>
      <p className="work-rescue-preview-note">入力レスキューはまだ使えません。</p>
    </section>
  );
}

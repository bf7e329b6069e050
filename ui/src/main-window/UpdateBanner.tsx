// The start-up update's banner over the bottom of the history view.
export interface UpdateBannerProps {
  version: string;
  onReview(): void;
  onLater(): void;
}

export function UpdateBanner({ version, onReview, onLater }: UpdateBannerProps) {
  return (
    <div className="app-update-banner" role="status" aria-live="polite">
      <span className="app-update-banner-text">{`新しいバージョンがあります: ${version}`}</span>
      <div className="app-update-banner-actions">
        <button type="button" data-no-drag="" onClick={onReview}>確認</button>
        <button type="button" data-no-drag="" onClick={onLater}>あとで</button>
      </div>
    </div>
  );
}

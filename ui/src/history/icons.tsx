// Line drawings on a 20 x 20 grid, stroked in the text colour.
import type { ReactNode } from "react";

function Icon({ children }: { children: ReactNode }) {
  return (
    <svg className="window-action-icon" viewBox="0 0 20 20" width="17" height="17" fill="none" stroke="currentColor"
      strokeWidth="1.75" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      {children}
    </svg>
  );
}

export const MagnifierIcon = () => (
  <Icon><circle cx="8.5" cy="8.5" r="5.25" /><path d="M12.5 12.5 17 17" /></Icon>
);
export const FolderIcon = () => (
  <Icon><path d="M2.75 5.5a1.5 1.5 0 0 1 1.5-1.5h3.2l1.8 2h6.5a1.5 1.5 0 0 1 1.5 1.5v7a1.5 1.5 0 0 1-1.5 1.5H4.25a1.5 1.5 0 0 1-1.5-1.5z" /></Icon>
);
export const TrayIcon = () => (
  <Icon><path d="M3 11.5 5 4.5h10l2 7" /><path d="M3 11.5v3.5h14v-3.5h-4.25a2.75 2.75 0 0 1-5.5 0z" /></Icon>
);
export const DocumentIcon = () => (
  <Icon><path d="M5 2.75h6.5L15 6.25v11H5z" /><path d="M11.25 2.75v3.75H15" /><path d="M7.5 10.5h5M7.5 13.5h5" /></Icon>
);
export const GearIcon = () => (
  <Icon>
    <circle cx="10" cy="10" r="2.6" />
    <path d="M10 2.5v2M10 15.5v2M2.5 10h2M15.5 10h2M4.7 4.7l1.4 1.4M13.9 13.9l1.4 1.4M4.7 15.3l1.4-1.4M13.9 6.1l1.4-1.4" />
  </Icon>
);
export const ListIcon = () => (
  <Icon><path d="M7 5.5h9.5M7 10h9.5M7 14.5h9.5" /><path d="M3.5 5.5h.01M3.5 10h.01M3.5 14.5h.01" /></Icon>
);
export const CrossIcon = () => (
  <Icon><path d="M5 5l10 10M15 5 5 15" /></Icon>
);
export const EyeIcon = () => (
  <Icon><path d="M1.75 10S4.75 4.5 10 4.5 18.25 10 18.25 10 15.25 15.5 10 15.5 1.75 10 1.75 10z" /><circle cx="10" cy="10" r="2.5" /></Icon>
);

// The file card's kind glyph, drawn here rather than taken from a colour
// emoji font, which many desktops do not have.
const PackageIcon = () => (
  <Icon><path d="M10 2.75 16.75 6.5v7L10 17.25 3.25 13.5v-7z" /><path d="M3.25 6.5 10 10.25l6.75-3.75M10 10.25v7" /></Icon>
);
const FILE_GLYPHS: Record<string, () => ReactNode> = { "📁": FolderIcon, "📄": DocumentIcon, "📦": PackageIcon };

export function FileKindIcon({ icon }: { icon: string }) {
  const Glyph = FILE_GLYPHS[icon] ?? DocumentIcon;
  return <Glyph />;
}

// Line icons of the popups and the viewer, drawn in the text colour.
const common = { width: 17, height: 17, viewBox: "0 0 24 24", fill: "none", stroke: "currentColor", strokeWidth: 1.7, strokeLinecap: "round" as const, strokeLinejoin: "round" as const, "aria-hidden": true };

export const ExpandIcon = () => (
  <svg {...common}><path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5" /></svg>
);
export const CloseIcon = () => (
  <svg {...common}><path d="M6 6l12 12M18 6L6 18" /></svg>
);
export const MinusIcon = () => (
  <svg {...common}><path d="M5 12h14" /></svg>
);
export const PlusIcon = () => (
  <svg {...common}><path d="M5 12h14M12 5v14" /></svg>
);
export const ResetIcon = () => (
  <svg {...common}><path d="M4 12a8 8 0 1 0 2.3-5.6M4 4v4h4" /></svg>
);
export const RotateIcon = () => (
  <svg {...common}><path d="M20 12a8 8 0 1 1-2.3-5.6M20 4v4h-4" /></svg>
);
export const CopyIcon = () => (
  <svg {...common}><rect x="8" y="8" width="12" height="12" rx="2" /><path d="M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3" /></svg>
);

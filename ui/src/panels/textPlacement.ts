// Where a text preview stands beside the list, and the text the edit
// dialog opens with.
export type Side = "left" | "right";

export interface PreviewPlacement {
  side: Side;
  width: number;
  maxHeight: number;
  left: number;
  top: number;
}

export interface EditSource {
  itemId: number;
  content: string;
  isRichText: boolean;
  monospace: boolean;
}

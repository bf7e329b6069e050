// A collection board and a saved item as the back end answers them, and the
// tags a person types, split at commas and line breaks.
export interface CollectionBoard {
  id: number;
  name: string;
  sortOrder: number;
  itemCount: number;
}

export interface CollectionItem {
  id: number;
  boardId: number;
  boardName?: string | null;
  itemKind: string;
  title: string;
  note: string;
  tags: string[];
  content?: string | null;
  imageFilePath?: string | null;
  imageWidth?: number | null;
  imageHeight?: number | null;
  fileItems?: { fileName?: string | null }[] | null;
  richTextHasHtml?: boolean | null;
  richTextHasRtf?: boolean | null;
  lastUsedAt?: string | null;
  updatedAt?: string | null;
}

export function splitTags(text: string): string[] {
  return text
    .split(/[,\n]/)
    .map((t) => t.trim())
    .filter((t) => t.length > 0);
}

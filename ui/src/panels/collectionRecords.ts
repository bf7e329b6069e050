// A collection board and a saved item as the back end answers them, and the
// tags a person types, split at commas and line breaks.
import type { CollectionBoard, CollectionItem } from "../app/records.generated";
export type { CollectionBoard, CollectionItem };

export function splitTags(text: string): string[] {
  return text
    .split(/[,\n]/)
    .map((t) => t.trim())
    .filter((t) => t.length > 0);
}

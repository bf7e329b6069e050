import type { LocalAiTranslationJob as TranslationJob } from "../app/records.generated";
export type { TranslationJob };
export function translationProgress(job: Pick<TranslationJob, "chunksCompleted" | "chunksTotal">): number {
  const total = job.chunksTotal ?? 0;
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, Math.round(((job.chunksCompleted ?? 0) / total) * 100)));
}

// The back end's answers that mean the runtime or the model is not there
// yet: both are prepared in the local AI settings.
const SETUP_NEEDED = new Set(["翻訳ランタイムの準備が必要です", "Gemma 4モデルのダウンロードが必要です"]);
export function needsLocalAiSetup(text: string | null | undefined): boolean {
  return typeof text === "string" && SETUP_NEEDED.has(text);
}

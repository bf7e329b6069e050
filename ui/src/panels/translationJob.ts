import type { LocalAiTranslationJob as TranslationJob } from "../app/records.generated";
export type { TranslationJob };
export function translationProgress(job: Pick<TranslationJob, "chunksCompleted" | "chunksTotal">): number {
  const total = job.chunksTotal ?? 0;
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, Math.round(((job.chunksCompleted ?? 0) / total) * 100)));
}

// A translation the back end runs for one item, as it reports it, and how
// far along it is in percent.
export interface TranslationJob {
  jobId: number;
  phase: "running" | "completed" | "failed" | string;
  sourceText?: string | null;
  translatedText?: string | null;
  chunksCompleted?: number;
  chunksTotal?: number;
  errorMessage?: string | null;
}

export function translationProgress(job: Pick<TranslationJob, "chunksCompleted" | "chunksTotal">): number {
  const total = job.chunksTotal ?? 0;
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, Math.round(((job.chunksCompleted ?? 0) / total) * 100)));
}

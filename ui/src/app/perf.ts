// The page's performance trace. Switched off: every record is dropped.
export type PerfFields = Record<string, unknown>;

export interface PerfSpan {
  finish(fields?: PerfFields): void;
}

const SAFE = /[^A-Za-z0-9_:.-]/g;

// Text values keep only characters that cannot carry content or paths.
export function sanitizePerfFields(fields: PerfFields = {}): PerfFields {
  const out: PerfFields = {};
  for (const [key, value] of Object.entries(fields)) {
    out[key] = typeof value === "string" ? value.replace(SAFE, "_").slice(0, 80) : value;
  }
  return out;
}

function record(operation: string, elapsedMs: number, fields?: PerfFields): void {
  if (!perfTrace.isEnabled()) return;
  console.debug("[marlovent:perf]", {
    operation,
    elapsedMs: Math.round(elapsedMs * 100) / 100,
    ...sanitizePerfFields(fields),
  });
}

export const perfTrace = {
  isEnabled(): boolean {
    return false;
  },
  mark(operation: string, fields?: PerfFields): void {
    record(operation, 0, fields);
  },
  start(operation: string): PerfSpan {
    const started = performance.now();
    return { finish: (fields?: PerfFields) => record(operation, performance.now() - started, fields) };
  },
  measure<T>(operation: string, callback: () => T, fields?: PerfFields): T {
    const span = perfTrace.start(operation);
    try {
      return callback();
    } finally {
      span.finish(fields);
    }
  },
};

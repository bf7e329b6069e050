// One function per command the page calls. Most are generated from the back
// end's command table; these shape their arguments first.
import { client, invoke } from "./ipc";
import type { CommandArguments, CommandResults } from "./records.generated";

export * from "./commands.generated";

export const BUILT_IN_MODEL_ID = "gemma-4-e2b";

// What a new snippet or a snippet's new state is made of: the arguments of
// create_snippet, which update_snippet takes beside the id.
export type SnippetInput = CommandArguments["create_snippet"];

// A command sent the arguments its table row describes, so a key or type
// the back end changes fails here rather than on the wire.
function call<C extends keyof CommandArguments & keyof CommandResults>(command: C, args: CommandArguments[C]): Promise<CommandResults[C]> {
  return invoke<CommandResults[C]>(command, args);
}

export interface UpdateDownloadEvent {
  event: "Started" | "Progress" | "Finished";
  contentLength?: number | null;
  chunkLength?: number;
}

export function ensureMissingImageThumbnails(limit?: number | null): Promise<CommandResults["ensure_missing_image_thumbnails"]> {
  return call("ensure_missing_image_thumbnails", { limit: limit ?? 4 });
}

export function createSnippet(input: SnippetInput): Promise<CommandResults["create_snippet"]> {
  return call("create_snippet", { ...input });
}

export function updateSnippet(id: number, input: SnippetInput): Promise<CommandResults["update_snippet"]> {
  return call("update_snippet", {
    id,
    ...input,
    trigger: input.trigger ?? "",
    category: input.category ?? "",
    sourceContentHash: input.sourceContentHash ?? "",
    description: input.description ?? "",
    sourceHistoryItemId: input.sourceHistoryItemId ?? 0,
  });
}

export function importHistoryBackup(filePath: string, password?: string | null): Promise<CommandResults["import_history_backup"]> {
  return call("import_history_backup", { filePath, password: password ? password : null });
}

export function queueLocalAiAnalysis(id: number, options?: { force?: boolean }): Promise<CommandResults["queue_local_ai_analysis"]> {
  return call("queue_local_ai_analysis", { id, force: options?.force ?? false });
}

type ModelCommand = "get_local_ai_model_status" | "download_local_ai_model" | "cancel_local_ai_model_download" | "delete_local_ai_model" | "open_local_ai_model_folder";

function withModel<C extends ModelCommand>(command: C, modelId?: string | null): Promise<CommandResults[C]> {
  return call(command, { modelId: modelId ?? BUILT_IN_MODEL_ID });
}

export function getLocalAiModelStatus(modelId?: string | null): Promise<CommandResults["get_local_ai_model_status"]> {
  return withModel("get_local_ai_model_status", modelId);
}
export function downloadLocalAiModel(modelId?: string | null): Promise<CommandResults["download_local_ai_model"]> {
  return withModel("download_local_ai_model", modelId);
}
export function cancelLocalAiModelDownload(modelId?: string | null): Promise<CommandResults["cancel_local_ai_model_download"]> {
  return withModel("cancel_local_ai_model_download", modelId);
}
export function deleteLocalAiModel(modelId?: string | null): Promise<CommandResults["delete_local_ai_model"]> {
  return withModel("delete_local_ai_model", modelId);
}
export function openLocalAiModelFolder(modelId?: string | null): Promise<CommandResults["open_local_ai_model_folder"]> {
  return withModel("open_local_ai_model_folder", modelId);
}

export function saveWindowSizeSetting(size: { width: number; height: number }): Promise<CommandResults["save_window_size_setting"]> {
  return call("save_window_size_setting", { ...size });
}

export function saveWindowPositionSetting(position: { x: number; y: number }): Promise<CommandResults["save_window_position_setting"]> {
  return call("save_window_position_setting", { ...position });
}

// Progress arrives on a channel of its own while the command runs; the
// promise settles with the command's own answer.
export async function downloadAndInstallUpdate(
  onProgress: (event: UpdateDownloadEvent) => void,
): Promise<CommandResults["download_and_install_update"]> {
  const c = client();
  const onEvent = c.openChannel((message) => onProgress(message as UpdateDownloadEvent));
  try {
    return await c.invoke<CommandResults["download_and_install_update"]>("download_and_install_update", { onEvent });
  } finally {
    c.closeChannel(onEvent);
  }
}

export const SHAPED_COMMANDS = [
  "ensure_missing_image_thumbnails", "create_snippet", "update_snippet", "import_history_backup",
  "queue_local_ai_analysis", "get_local_ai_model_status", "download_local_ai_model",
  "cancel_local_ai_model_download", "delete_local_ai_model", "open_local_ai_model_folder",
  "save_window_size_setting", "save_window_position_setting", "download_and_install_update",
] as const;

// The main window's views and panels the user opens, each loaded with its
// own script, after the first list is painted or when it is first shown.
import { lazyPart } from "../app/lazyPart";

const settingsPart = lazyPart(() => import("../settings/SettingsView"), "SettingsView");
const detailPart = lazyPart(() => import("../history/HistoryDetailView"), "HistoryDetailView");
const rescuePart = lazyPart(() => import("../windows/WorkRescueView"), "WorkRescueView");
const collectionPart = lazyPart(() => import("../panels/CollectionPanel"), "CollectionPanel");
const transformPart = lazyPart(() => import("../panels/PasteTransformPanel"), "PasteTransformPanel");
const snippetSavePart = lazyPart(() => import("../panels/SnippetDialogs"), "SnippetSaveDialog");
const snippetVariablePart = lazyPart(() => import("../panels/SnippetDialogs"), "SnippetVariableDialog");
const translationPart = lazyPart(() => import("../panels/LocalAiTranslationPanel"), "LocalAiTranslationPanel");
const editPart = lazyPart(() => import("../panels/TextEditDialog"), "TextEditDialog");
const quickPreviewPart = lazyPart(() => import("../panels/TextEditDialog"), "TextQuickPreview");
export const LAZY_PARTS = [
  settingsPart, detailPart, rescuePart, collectionPart, transformPart, snippetSavePart,
  snippetVariablePart, translationPart, editPart, quickPreviewPart,
];
export const SettingsView = settingsPart.Component;
export const HistoryDetailView = detailPart.Component;
export const WorkRescueView = rescuePart.Component;
export const CollectionPanel = collectionPart.Component;
export const PasteTransformPanel = transformPart.Component;
export const SnippetSaveDialog = snippetSavePart.Component;
export const SnippetVariableDialog = snippetVariablePart.Component;
export const LocalAiTranslationPanel = translationPart.Component;
export const TextEditDialog = editPart.Component;
export const TextQuickPreview = quickPreviewPart.Component;

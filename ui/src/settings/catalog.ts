// The settings page's categories and filterable sections, and which
// sections a category or a search shows.
export type SettingsCategoryId = "frequent" | "basic" | "display" | "history" | "operations" | "work" | "localAi" | "data";

export interface SettingsCategory {
  id: SettingsCategoryId;
  label: string;
  description: string;
}

export const SETTINGS_CATEGORIES: readonly SettingsCategory[] = [
  { id: "frequent", label: "よく使う設定", description: "日常的に変えやすい表示、ショートカット、保存件数をまとめています。" },
  { id: "basic", label: "基本", description: "Marloventの起動、表示位置、更新確認などの基本動作です。" },
  { id: "display", label: "履歴表示", description: "履歴カードの密度、文字サイズ、画像プレビューを調整します。" },
  { id: "history", label: "履歴", description: "コピー履歴と入力レスキューの保存・表示を管理します。" },
  { id: "operations", label: "AI/検索", description: "通常検索、意味検索、ローカルAIの動作を管理します。" },
  { id: "work", label: "ライブラリ", description: "保存して再利用する文章やアイテムを管理します。" },
  { id: "localAi", label: "トレイ", description: "今の作業で一時的に使うものと順番貼り付けを管理します。" },
  { id: "data", label: "プライバシー/データ", description: "プライバシー保護、使用量、バックアップ、削除を管理します。" },
];

export type SettingsSectionId =
  | "historyRetention" | "theme" | "historyDisplay" | "privacy" | "snippetExpansion" | "localAi" | "richText" | "search"
  | "launchShortcut" | "quickPasteShortcut" | "startup" | "update" | "fileHistory" | "imagePreview" | "imageSearch"
  | "openPosition" | "windowSize" | "workAssist" | "inputRescue" | "usage" | "storage" | "privacyCleanup" | "backup"
  | "portableExport" | "delete" | "uninstallPrep";

export interface SettingsSectionInfo {
  categories: readonly SettingsCategoryId[];
  title: string;
  summary: string;
  keywords: readonly string[];
  // The section's name and words in English: a search finds a section by
  // them in either language, as a person who reads the page in English
  // names it.
  en: { title: string; keywords: readonly string[] };
  danger?: boolean;
}

export const SETTINGS_SECTIONS: Readonly<Record<SettingsSectionId, SettingsSectionInfo>> = {
  historyRetention: { categories: ["frequent", "history"], title: "履歴の保存件数", summary: "保存上限を変更し、無制限保存時の注意も確認します。", keywords: ["履歴", "保存件数", "保存上限", "無制限", "件数"], en: { title: "History limit", keywords: ["history", "retention", "limit", "items", "unlimited", "keep"] } },
  theme: { categories: ["display"], title: "テーマ", summary: "Marloventの見た目を標準、ライト、ダーク、システム連動から選びます。", keywords: ["テーマ", "ライト", "ダーク", "システム", "色"], en: { title: "Theme", keywords: ["theme", "light", "dark", "system", "colour", "color", "appearance"] } },
  historyDisplay: { categories: ["frequent", "display"], title: "履歴一覧の表示", summary: "履歴カードの密度、行数、文字サイズ、等幅表示を調整します。", keywords: ["表示密度", "表示行数", "文字サイズ", "等幅", "コード", "JSON"], en: { title: "History list display", keywords: ["density", "lines", "font size", "text size", "monospace", "code", "json"] } },
  privacy: { categories: ["data"], title: "プライバシー保護", summary: "パスワード管理アプリや高確度の秘密情報らしい履歴の保存を抑制します。", keywords: ["プライバシー", "秘密情報", "パスワード", "除外", "保存抑制"], en: { title: "Privacy protection", keywords: ["privacy", "secret", "password", "exclude", "excluded apps"] } },
  snippetExpansion: { categories: ["work"], title: "ライブラリ展開", summary: "保存した文章を任意のtriggerで展開できるようにします。", keywords: ["ライブラリ", "スニペット", "展開", "テキスト展開", "prefix", "トリガー"], en: { title: "Library expansion", keywords: ["library", "snippet", "expansion", "text expansion", "prefix", "trigger"] } },
  localAi: { categories: ["operations"], title: "ローカルAI負荷管理", summary: "Gemma 4 E2Bの状態、モデル保存先、手動実行時の負荷対策を管理します。", keywords: ["ローカルAI", "Gemma", "モデル", "負荷", "一時停止", "キュー"], en: { title: "Local AI load", keywords: ["local ai", "gemma", "model", "load", "pause", "queue"] } },
  richText: { categories: ["history"], title: "書式付きテキスト", summary: "HTML/RTFをローカル保存し、履歴一覧ではプレーンテキストだけを表示します。", keywords: ["書式付き", "リッチテキスト", "HTML", "RTF", "保存対象"], en: { title: "Rich text", keywords: ["rich text", "formatted", "html", "rtf"] } },
  search: { categories: ["operations"], title: "検索", summary: "通常検索、意味検索、ショートカット直後の選択移動を調整します。", keywords: ["検索", "Ctrl F", "ショートカット", "キー", "選択"], en: { title: "Search", keywords: ["search", "ctrl f", "shortcut", "key", "selection", "semantic"] } },
  launchShortcut: { categories: ["frequent", "basic", "operations"], title: "Marloventを表示するショートカット", summary: "起動中のMarloventを表示するグローバルショートカットを設定します。", keywords: ["ショートカット", "表示", "呼び出し", "プリセット", "記録"], en: { title: "Shortcut to show Marlovent", keywords: ["shortcut", "hotkey", "keyboard", "show", "launch", "summon", "preset", "record"] } },
  quickPasteShortcut: { categories: ["frequent", "basic", "localAi"], title: "クイックペースト", summary: "小さな候補パネルをカーソル付近に開くショートカットを設定します。", keywords: ["クイックペースト", "ミニ", "ショートカット", "貼り付け", "番号キー"], en: { title: "Quick paste", keywords: ["quick paste", "shortcut", "hotkey", "paste", "number keys"] } },
  startup: { categories: ["basic"], title: "起動", summary: "PC起動時の自動起動と、起動時にトレイ常駐する動作を設定します。", keywords: ["起動", "自動起動", "スタートアップ", "トレイ"], en: { title: "Start-up", keywords: ["startup", "start-up", "autostart", "login", "tray"] } },
  update: { categories: ["basic"], title: "アップデート", summary: "内蔵のアップデーターによる更新確認と、起動時の更新確認を管理します。", keywords: ["更新", "アップデート", "updater", "バージョン"], en: { title: "Updates", keywords: ["update", "updater", "version"] } },
  fileHistory: { categories: ["history"], title: "ファイル履歴", summary: "ファイル本体ではなく、ファイル/フォルダのパスとメタデータを履歴化します。", keywords: ["ファイル", "フォルダ", "CF_HDROP", "保存対象"], en: { title: "File history", keywords: ["file", "files", "folder", "path"] } },
  imagePreview: { categories: ["frequent", "display"], title: "画像プレビュー", summary: "画像プレビューのキー操作、大きさ、最大表示サイズを調整します。", keywords: ["画像", "プレビュー", "サイズ", "Space", "Shift", "Z"], en: { title: "Image preview", keywords: ["image", "preview", "size", "space", "shift", "z"] } },
  imageSearch: { categories: ["display", "operations", "data"], title: "画像検索", summary: "画像内テキスト検索、OCR対象、AI説明案、検索情報の削除を管理します。", keywords: ["画像", "検索", "OCR", "AI", "プライベート", "削除"], en: { title: "Image search", keywords: ["image", "search", "ocr", "ai", "private", "delete"] } },
  openPosition: { categories: ["frequent", "basic", "operations"], title: "表示位置", summary: "ショートカットやトレイから開く位置を選びます。", keywords: ["表示位置", "カーソル", "中央", "前回"], en: { title: "Window position", keywords: ["position", "cursor", "centre", "center", "last"] } },
  windowSize: { categories: ["display"], title: "ウィンドウサイズ", summary: "保存されたウィンドウサイズをデフォルトに戻します。", keywords: ["ウィンドウ", "サイズ", "デフォルト", "表示"], en: { title: "Window size", keywords: ["window", "size", "default", "reset"] } },
  workAssist: { categories: ["localAi"], title: "トレイと候補", summary: "今の作業で一時的に使うものと、履歴上部の候補表示を管理します。", keywords: ["トレイ", "ピン留め", "候補", "プロンプト"], en: { title: "Tray and suggestions", keywords: ["tray", "pin", "suggestions", "prompt"] } },
  inputRescue: { categories: ["history", "data"], title: "入力レスキュー", summary: "入力中の作業スナップショットをローカル保存し、除外アプリ、保存間隔、保持期間、容量上限を管理します。", keywords: ["入力レスキュー", "作業スナップショット", "レスキュー", "除外アプリ", "保存間隔", "保持期間", "容量"], en: { title: "Input rescue", keywords: ["input rescue", "rescue", "snapshot", "excluded apps", "interval", "retention", "capacity"] } },
  usage: { categories: ["data"], title: "利用状況", summary: "履歴件数とストレージ使用量をコンパクトに確認します。", keywords: ["利用状況", "履歴件数", "ストレージ", "容量"], en: { title: "Usage", keywords: ["usage", "history count", "storage", "disk"] } },
  storage: { categories: ["data"], title: "ストレージ", summary: "履歴から参照されていない画像ファイルを整理します。", keywords: ["ストレージ", "画像", "整理", "容量", "clipboard-images"], en: { title: "Storage", keywords: ["storage", "image", "clean up", "cleanup", "disk"] } },
  privacyCleanup: { categories: ["data"], title: "プライバシー整理", summary: "直近の履歴や秘密情報らしい履歴を確認して削除します。", keywords: ["プライバシー", "秘密情報", "直近", "削除"], danger: true , en: { title: "Privacy clean-up", keywords: ["privacy", "secret", "recent", "delete", "clean up"] } },
  backup: { categories: ["data"], title: "バックアップ", summary: "履歴と設定をMarloventに復元できる形式で保存、復元します。", keywords: ["バックアップ", "復元", "marloventbackup", "履歴", "設定", "ショートカット"], en: { title: "Backup", keywords: ["backup", "restore", "history", "settings", "shortcut"] } },
  portableExport: { categories: ["data"], title: "汎用エクスポート", summary: "CSVと画像ファイルとして、Marlovent以外でも確認できる形式に書き出します。", keywords: ["エクスポート", "CSV", "画像", "書き出し"], en: { title: "Portable export", keywords: ["export", "csv", "image", "file"] } },
  delete: { categories: ["data"], title: "危険な操作", summary: "履歴削除は確認ダイアログを挟み、アプリ設定は削除しません。", keywords: ["削除", "全履歴", "テキスト履歴", "画像履歴", "危険"], danger: true , en: { title: "Dangerous operations", keywords: ["delete", "all history", "text history", "image history", "danger"] } },
  uninstallPrep: { categories: ["data"], title: "アンインストール前の準備", summary: "アプリ本体の削除前に、終了方法とローカルデータの場所を確認します。", keywords: ["アンインストール", "アプリデータ", "フォルダ", "終了", "自動起動"], en: { title: "Before uninstalling", keywords: ["uninstall", "app data", "folder", "quit", "autostart"] } },
};

export const SECTION_IDS = Object.keys(SETTINGS_SECTIONS) as SettingsSectionId[];

type Translate = (key: string) => string;

// A category's text in the page's language, else the built-in one, else
// the id itself.
export function categoryText(t: Translate, id: string, field: "label" | "description"): string {
  const key = `settings.categories.${id}.${field}`;
  const text = t(key);
  if (text !== key) return text;
  const category = SETTINGS_CATEGORIES.find((c) => c.id === id);
  return category ? category[field] : id;
}

export function normalizeSettingsQuery(text: string): string {
  return text.trim().toLocaleLowerCase("ja-JP").replace(/\s+/g, " ");
}

export function queryTerms(text: string): string[] {
  const normalized = normalizeSettingsQuery(text);
  return normalized === "" ? [] : normalized.split(" ");
}

export function sectionHaystack(t: Translate, id: SettingsSectionId): string {
  const info = SETTINGS_SECTIONS[id];
  const labels = info.categories.map((c) => categoryText(t, c, "label"));
  return normalizeSettingsQuery([info.title, info.summary, ...info.keywords, info.en.title, ...info.en.keywords, ...labels].join(" "));
}

export function isSectionVisible(t: Translate, id: SettingsSectionId, activeCategory: SettingsCategoryId, terms: readonly string[]): boolean {
  if (terms.length > 0) {
    const haystack = sectionHaystack(t, id);
    return terms.every((term) => haystack.includes(term));
  }
  return SETTINGS_SECTIONS[id].categories.includes(activeCategory);
}

export function visibleSections(t: Translate, activeCategory: SettingsCategoryId, searchText: string): SettingsSectionId[] {
  const terms = queryTerms(searchText);
  return SECTION_IDS.filter((id) => isSectionVisible(t, id, activeCategory, terms));
}

export function sectionCategoryLabel(t: Translate, id: SettingsSectionId): string {
  const categories = SETTINGS_SECTIONS[id].categories;
  return categoryText(t, categories.find((c) => c !== "frequent") ?? categories[0], "label");
}

// The next or previous category in list order, wrapping; an id that is not
// in the list counts as the first.
export function stepCategory(from: string, step: 1 | -1): SettingsCategoryId {
  const ids = SETTINGS_CATEGORIES.map((c) => c.id);
  const at = Math.max(0, ids.indexOf(from as SettingsCategoryId));
  return ids[(at + step + ids.length) % ids.length];
}

#!/usr/bin/python3
"""Independent golden value: the settings record of an empty settings table.

Written from the table of the record's members (name, order, JSON form and
default), not from the program's output: 44 members, the shortcuts null,
every choice as its stored word (the retention limit and the large ratio as
strings), the lists in their stored forms, the nested input-rescue object.

  app_settings_defaults_oracle.py --write DIR   writes DIR/app_settings_defaults.json
  app_settings_defaults_oracle.py --check DIR   fails when the committed file differs
"""
import json
import sys
from pathlib import Path

BUILT_IN_OVERRIDES = [
    ("chrome", "Google Chrome", True),
    ("msedge", "Microsoft Edge", True),
    ("firefox", "Firefox", True),
    ("brave", "Brave", True),
    ("outlook", "Outlook", True),
    ("thunderbird", "Thunderbird", True),
    ("notepad", "Notepad", True),
    ("winword", "Microsoft Word", True),
    ("excel", "Microsoft Excel", True),
    ("codex", "Codex", False),
    ("windowsterminal", "Windows Terminal", False),
    ("powershell", "PowerShell", False),
    ("cmd", "Command Prompt", False),
    ("code", "Visual Studio Code", False),
    ("cursor", "Cursor", False),
    ("chatgpt", "ChatGPT", False),
    ("slack", "Slack", False),
    ("teams", "Microsoft Teams", False),
    ("discord", "Discord", False),
    ("claude", "Claude", False),
    ("1password", "1Password", False),
    ("bitwarden", "Bitwarden", False),
    ("keepass", "KeePass", False),
    # The Linux applications of the same kinds, on or off as their
    # counterparts above.
    ("chromium", "Chromium", True),
    ("firefox-esr", "Firefox ESR", True),
    ("mousepad", "Mousepad", True),
    ("gedit", "gedit", True),
    ("gnome-text-editor", "GNOME Text Editor", True),
    ("kate", "Kate", True),
    ("kwrite", "KWrite", True),
    ("soffice.bin", "LibreOffice", True),
    ("xterm", "XTerm", False),
    ("gnome-terminal-server", "GNOME Terminal", False),
    ("konsole", "Konsole", False),
    ("xfce4-terminal", "Xfce Terminal", False),
    ("keepassxc", "KeePassXC", False),
]

INPUT_RESCUE_EXCLUDED = ["code", "cursor", "windowsterminal", "powershell", "cmd",
                         "1password", "bitwarden", "keepass", "lastpass", "dashlane",
                         "xterm", "konsole", "gnome-terminal-server"]

# (member, default) in declaration order.
MEMBERS = [
    ("launchShortcut", None),
    ("quickPasteShortcut", None),
    ("openPositionMode", "last"),
    ("historyRetentionLimit", "1000"),
    ("privacyProtectionEnabled", True),
    ("privacySensitiveAction", "ignore"),
    ("privacyExcludedSourceApps", []),
    ("appClipboardProfiles", []),
    ("autoStartEnabled", False),
    ("displayLanguage", "system"),
    ("shortcutTypeToSearchEnabled", False),
    ("shortcutKeyRepeatSelectEnabled", True),
    ("fileHistoryEnabled", False),
    ("richTextHistoryEnabled", True),
    ("updateCheckOnStartupEnabled", False),
    ("imagePreviewKeyboardZoomEnabled", True),
    ("imagePreviewKeyboardZoomKey", "z"),
    ("imagePreviewTriggerMode", "instant_hover"),
    ("imagePreviewSize", "medium"),
    ("imagePreviewLargeRatio", "70"),
    ("historyDisplayDensity", "standard"),
    ("appTheme", "standard"),
    ("historyTextSize", "medium"),
    ("technicalContentMonospaceEnabled", True),
    ("pinSuggestionsEnabled", True),
    ("snippetExpansionEnabled", False),
    ("snippetExpansionPrefix", ";"),
    ("snippetExpansionTriggerKeys", ["space", "enter", "tab"]),
    ("snippetExpansionAppOverrides",
     [{"appKey": k, "appLabel": l, "enabled": e} for k, l, e in BUILT_IN_OVERRIDES]),
    ("snippetExpansionClipboardRestore", True),
    ("snippetSuggestionEnabled", True),
    ("snippetSuggestionMinChars", 1),
    ("snippetSuggestionMaxItems", 5),
    ("snippetSuggestionConfirmKeys", ["tab", "enter"]),
    ("snippetSuggestionShowPreview", False),
    ("snippetSuggestionUseSpaceToExpandExactMatch", False),
    ("localAiEnabled", False),
    ("localAiPaused", False),
    ("localAiPauseOnBatteryEnabled", True),
    ("localAiPauseOnHighLoadEnabled", True),
    ("localAiUnloadAfterIdleMinutes", 10),
    ("semanticSearchEnabled", True),
    ("semanticSearchDefaultMode", "smart"),
    ("inputRescue", {
        "enabled": True,
        "intervalSeconds": 5,
        "minContentChars": 10,
        "retentionDays": 7,
        "maxStorageMb": 500,
        "excludedApps": INPUT_RESCUE_EXCLUDED,
        "screenOcrEnabled": False,
        "screenOcrIntervalSeconds": 60,
        "screenOcrRetentionDays": 1,
        "screenOcrMaxStorageMb": 50,
        "screenOcrIncludedApps": [],
    }),
]


def golden():
    assert len(MEMBERS) == 44 and len(BUILT_IN_OVERRIDES) == 36
    record = dict(MEMBERS)  # insertion order is declaration order
    # The record as the command answers it: compact, members in order.
    return {"getSettings": json.dumps(record, ensure_ascii=False, separators=(",", ":"))}


def main(argv):
    if len(argv) != 3 or argv[1] not in ("--write", "--check"):
        print(__doc__)
        return 2
    target = Path(argv[2]) / "app_settings_defaults.json"
    text = json.dumps(golden(), ensure_ascii=False, indent=1) + "\n"
    if argv[1] == "--write":
        target.write_text(text, encoding="utf-8")
        return 0
    if target.read_text(encoding="utf-8") != text:
        print(f"{target} differs from the independently computed values")
        return 1
    print("app settings defaults oracle: committed values match")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

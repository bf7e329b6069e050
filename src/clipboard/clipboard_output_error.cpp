/*
 * Picks a fixed Japanese message by the kind of an error, with one wording for a failed copy and
 * one for a failed paste. Both public functions go through the same switch and take one field of
 * its result.
 */
#include "clipboard/clipboard_output_error.h"

namespace marlovent::clipboard {

namespace {

struct Messages {
  const char* copy;
  const char* paste;
};

Messages messages_of(ClipboardOutputError::Kind kind) {
  using Kind = ClipboardOutputError::Kind;
  switch (kind) {
    case Kind::NotFound: return {"履歴が見つかりませんでした", "履歴が見つかりませんでした"};
    case Kind::ImageRead:
    case Kind::ImageDecode: return {"画像をコピーできませんでした", "画像ファイルをクリップボードへ戻せませんでした"};
    case Kind::FilesMissing: return {"一部のファイルが見つかりません", "一部のファイルが見つかりません"};
    case Kind::FileListUnsupported:
      return {"この環境ではファイル履歴をクリップボードへ戻せません", "この環境ではファイル履歴をクリップボードへ戻せません"};
    case Kind::RichTextUnsupported:
      return {"この環境では書式付きテキストをコピーできません", "この環境では書式付きテキストをクリップボードへ戻せません"};
    // For this kind and the next, the paste text says that the clipboard already holds the item.
    case Kind::KeystrokeFailed:
      return {"コピーできませんでした", "クリップボードには戻しましたが、自動貼り付けに失敗しました"};
    case Kind::TargetUnavailable:
      return {"コピーできませんでした", "コピーしました。貼り付け先を選んでCtrl+Vしてください。"};
    case Kind::Repository:
    case Kind::Clipboard:
    // Listed without a default label, so compilers that warn about unhandled enumerators can flag
    // a new Kind.
    case Kind::Window: break;
  }
  return {"コピーできませんでした", "履歴を貼り付けできませんでした"};
}

}  // namespace

std::string copy_error_message(const ClipboardOutputError& error) { return messages_of(error.kind()).copy; }

std::string paste_error_message(const ClipboardOutputError& error) { return messages_of(error.kind()).paste; }

}  // namespace marlovent::clipboard

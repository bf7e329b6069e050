// What opens over the main window's views: the item's detail view, the
// inline text preview, the text editor, the translation panel and the paste
// transforms. A panel that keeps its own state between openings stays
// mounted once it has been opened.
import { useState } from "react";
import { PartSlot } from "../app/lazyPart";
import type { SettingsSectionId } from "../settings/catalog";
import type { MainWindowModel } from "./mainWindowModel";
import { HistoryDetailView, LocalAiTranslationPanel, PasteTransformPanel, TextEditDialog, TextQuickPreview } from "./mainWindowParts";

// True from the first render where `shown` is, for good: a panel that keeps
// its own state between openings is mounted once it has been opened.
function useOpenedOnce(shown: boolean): boolean {
  const [opened, setOpened] = useState(shown);
  if (shown && !opened) setOpened(true);
  return opened || shown;
}

export function DetailPart(props: { model: MainWindowModel; itemId: number; localAiEnabled: boolean; onBack(): void }) {
  const { model, itemId, localAiEnabled, onBack } = props;
  const { actions, panels } = model;
  return (
    <PartSlot>
      <HistoryDetailView
        itemId={itemId}
        disabledItemId={actions.disabledItemId}
        actionMessage={actions.status}
        onBack={onBack}
        onCopyItem={(item) => actions.copy(item)}
        onPasteItem={(item) => actions.paste(item)}
        onCopyItemAsPlainText={(item) => actions.copyPlainText(item)}
        onPasteItemAsPlainText={(item) => actions.pastePlainText(item)}
        onTransformItem={(item) => panels.openTransform(item)}
        onCopyFilePaths={(item) => actions.copyFilePaths(item)}
        onOpenFileLocation={(item) => actions.openFileLocation(item)}
        onRunImageOcr={(item) => actions.runImageOcr(item)}
        onCopyImageOcrText={(item) => actions.copyImageOcrText(item)}
        onSaveImageOcrText={(item) => actions.saveImageOcrText(item)}
        onTogglePinItem={(item) => actions.togglePin(item)}
        onDeleteItem={(item) => actions.deleteNow(item)}
        onQueueLocalAiAnalysis={localAiEnabled ? (item, options) => actions.queueLocalAiAnalysis(item, options) : undefined}
      />
    </PartSlot>
  );
}

export function TextOverlays({ model, openSettings }: { model: MainWindowModel; openSettings(section?: SettingsSectionId | null): void }) {
  const { editFlow, preview, translation } = model;
  const editOpened = useOpenedOnce(editFlow.source !== null);
  const translationOpened = useOpenedOnce(translation.item !== null);
  return (
    <>
      {preview.current?.renderInline && (
        <PartSlot>
          <TextQuickPreview
            content={preview.current.content}
            isRichText={preview.current.isRichText}
            monospace={preview.current.monospace}
            placement={preview.current.placement}
            onPointerEnter={() => preview.pointerEnter()}
            onPointerLeave={() => preview.pointerLeave()}
            onEdit={() => preview.edit()}
          />
        </PartSlot>
      )}
      {editOpened && (
        <PartSlot>
          <TextEditDialog
            source={editFlow.source}
            isBusy={editFlow.busy}
            message={editFlow.message}
            onClose={() => editFlow.close()}
            onCopy={(text) => void editFlow.copy(text)}
            onPaste={(text) => void editFlow.paste(text)}
            onSave={(text) => void editFlow.save(text)}
          />
        </PartSlot>
      )}
      {translationOpened && (
        <PartSlot>
          <LocalAiTranslationPanel
            isOpen={translation.item !== null}
            item={translation.item}
            job={translation.job}
            isStarting={translation.starting}
            isActionBusy={translation.actionBusy}
            message={translation.message}
            onClose={() => translation.close()}
            onStart={(language) => void translation.start(language)}
            onCopy={() => void translation.copy()}
            onPaste={() => void translation.paste()}
            onSave={() => void translation.save()}
            onOpenLocalAiSettings={() => {
              translation.close();
              openSettings("localAi");
            }}
          />
        </PartSlot>
      )}
    </>
  );
}

export function TransformPart({ transform, onClose }: { transform: MainWindowModel["panels"]["transform"]; onClose(): void }) {
  const opened = useOpenedOnce(transform.source !== null);
  if (!opened) return null;
  return (
    <PartSlot>
      <PasteTransformPanel
        source={transform.source}
        isBusy={transform.busy}
        message={transform.message}
        onClose={onClose}
        onCopy={(text) => void transform.copy(text)}
        onPaste={(text) => void transform.paste(text)}
        onSave={(text) => void transform.save(text)}
      />
    </PartSlot>
  );
}

// The dock's Export card and the export dialog it opens for the tab.
import { Show, createSignal } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import { DockEntry } from "../../shell/DockEntry";
import { folderOf, inDesktop, pickCsvSavePath } from "../../host";
import { showMessage } from "../../shell/notice";
import { readMarkers } from "../../viewmodel/annotationRecords";
import { registerPanel } from "../../shell/panels";
import { ExportDialog, type ExportSubject } from "./ExportDialog";
import { csvName } from "./exportOptions";

export function exportSubject(view: WorkspaceView): ExportSubject {
  const conn = view.conn;
  return {
    channels: conn.channels().map((c) => ({ index: c.index, label: view.rows.labelOf(c.index) })),
    instances: conn.decoders.decoders().map((d) => ({ id: d.instance_id, name: d.name || d.file_name })),
    markers: readMarkers(conn.annotations.annotations().markers),
    sampleRate: conn.capture.sampleRate,
    stateMode: conn.capture.captureMode === "state",
  };
}

/** Where the CSV goes; a browser page has no dialog to ask with, and says so. */
async function pickCsvPath(v: WorkspaceView): Promise<string | null> {
  if (!inDesktop()) {
    showMessage(
      "Cannot export to CSV",
      "A page in a browser has no file dialog, so it cannot ask where to write the CSV file: nothing was exported. Export it in the Quarvel desktop program.",
    );
    return null;
  }
  return pickCsvSavePath(csvName(v.conn.files.fileState().path, v.name).replace(/\.csv$/, ""), folderOf(v.conn.files.fileState().path));
}

function ExportCard(props: { view: WorkspaceView }) {
  const v = props.view;
  const [open, setOpen] = createSignal(false);
  return (
    <>
      <DockEntry title="Write the samples, or one of the item views, to a CSV file" onClick={() => setOpen(true)}>
        Export to CSV…
      </DockEntry>
      <Show when={open()}>
        <ExportDialog
          subject={exportSubject(v)}
          pickPath={() => pickCsvPath(v)}
          onExport={(path, options) => v.conn.files.exportCsv(path, options)}
          onClose={() => setOpen(false)}
        />
      </Show>
    </>
  );
}

export function registerExportCard(): void {
  registerPanel({ key: "export", title: "Export", render: (v) => <ExportCard view={v} /> }, "card");
}

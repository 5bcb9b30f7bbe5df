// "Preview pattern generation" draws the preview into the capture's rows: with a capture or unsaved
// changes in the workspace it asks first, as closing a tab with unsaved changes does.
import { ask } from "../../kit/prompt";
import type { WorkspaceConnection } from "../../session/workspaceConnection";

type PreviewConn = {
  capture: Pick<WorkspaceConnection["capture"], "lastSample">;
  files: Pick<WorkspaceConnection["files"], "fileState">;
  generation: Pick<WorkspaceConnection["generation"], "previewShown" | "previewPattern">;
};

/**
 * The question, or null when nothing would be lost: rows without samples, or a preview already
 * shown with nothing unsaved on it (an unsaved change elsewhere, a new script, is not touched).
 */
export function previewPrompt(conn: {
  capture: PreviewConn["capture"];
  files: PreviewConn["files"];
  generation: Pick<PreviewConn["generation"], "previewShown">;
}) {
  const captured = conn.capture.lastSample > 0 && !conn.generation.previewShown();
  const dirty = conn.capture.lastSample > 0 && conn.files.fileState().dirty;
  if (!captured && !dirty) return null;
  const what = captured ? "the capture" : "what the rows show";
  return {
    title: "Replace the capture with a preview?",
    message:
      `The preview replaces ${what} in this workspace: the decoders run again on the preview and an applied overlay edit is gone, and nothing brings ${captured ? "the capture" : "it"} back.` +
      (dirty ? " Its unsaved changes are lost unless you save the workspace first." : " Save the workspace first to keep it."),
    confirm: { label: "Show the preview", value: "preview" as const, destructive: true },
  };
}

/** Asks when something would be lost, then starts the preview; Cancel keeps the capture. */
export async function previewFlow(view: { conn: PreviewConn }, asking: typeof ask = ask): Promise<boolean> {
  const conn = view.conn;
  const prompt = previewPrompt(conn);
  if (prompt && (await asking(prompt)) === "cancel") return false;
  conn.generation.previewPattern();
  return true;
}

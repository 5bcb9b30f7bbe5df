// After a pattern script is added: a script that also decodes, and that no
// decoder of the tab runs yet, is offered as a protocol with the same values.
import { ConfirmDialog } from "../../shell/dialogs";
import { openAddScript } from "../../scripts";
import type { GuiValue } from "../../scripts";
import type { LibraryScript } from "../../scripts";
import { decoderTooName } from "./decoderToo";
import type { ScriptsShell } from "../../scripts";
import type { WorkspaceView } from "../../viewmodel/workspaceView";

const DIALOG = "add-decoder-too";

export function askAddDecoderToo(shell: ScriptsShell, view: WorkspaceView, library: LibraryScript[], fileName: string, values: GuiValue[]): void {
  const name = decoderTooName(library, fileName, view.conn.decoders.decoders());
  if (name === null) return;
  shell.dialogs.open(DIALOG, () => (
    <ConfirmDialog
      title="Add the decoder too"
      message={`${name} can also decode the pattern it generates. Add it as a protocol as well? Its options are filled in from what you just entered.`}
      confirm="Add decoder"
      cancel="Not now"
      onAnswer={(a) => {
        shell.dialogs.close(DIALOG);
        if (a === "confirm") openAddScript(shell, view, { mode: "decoder", preset: { fileName, values } });
      }}
    />
  ));
}

// The Signal Overlay card: start the drawing or edge tools, the grid, undo
// and redo, and apply or discard the drawing.
import { Show, createSignal } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { ConfirmDialog } from "../shell/dialogs";
import { formatTime } from "../format/quantity";
import { overlayToolOf } from "./overlayTool";
import { readGrid, readOverlayChannels } from "./overlayEdit";
import { channelCount } from "../shell/dockCards";
import { DockEntry } from "../shell/DockEntry";

export function OverlayCard(props: { ws: WorkspaceView }) {
  const ws = props.ws;
  const tool = overlayToolOf(ws);
  const [gridOpen, setGridOpen] = createSignal(false);
  const [ask, setAsk] = createSignal<"apply" | "discard" | null>(null);
  const hasData = () => ws.capture.hasData() && !ws.capture.isCapturing();
  const active = () => ws.conn.overlay.overlay().active;
  const drawn = () => readOverlayChannels(ws.conn.overlay.overlay().channels).filter((c) => c.edges.length > 0).length;
  const grid = () => readGrid(ws.overlayGrid[0]());
  const setGrid = (patch: Partial<ReturnType<typeof readGrid>>) => ws.overlayGrid[1]({ ...grid(), ...patch });
  const noData = "Nothing to draw over: this workspace holds no samples";
  return (
    <>
      <DockEntry
        title={hasData() ? "Paint a level over a channel: the upper half of the track draws high, the lower half low" : noData}
        disabled={!hasData()}
        marked={tool.tool() === "draw"}
        markTitle="Click and drag on a channel to draw"
        onClick={() => tool.toggle("draw")}
      >
        Draw overlay
      </DockEntry>
      <DockEntry
        title="Drag a drawn edge; hold Ctrl to carry everything after it"
        disabled={!hasData()}
        marked={tool.tool() === "move"}
        markTitle="Drag an edge of the drawing"
        onClick={() => tool.toggle("move")}
      >
        Edit overlay
      </DockEntry>
      <DockEntry title="Spacing the drawing snaps to, and whether it is shown" disabled={!hasData()} onClick={() => setGridOpen(!gridOpen())}>
        Grid settings…
      </DockEntry>
      <Show when={gridOpen()}>
        <div class="ov-grid">
          <div class="ov-grid-modes">
            <button classList={{ active: grid().mode === "none" }} title="No grid, and nothing to snap to" onClick={() => setGrid({ mode: "none" })}>
              None
            </button>
            <button classList={{ active: grid().mode === "auto" }} title="Spacing follows the zoom" onClick={() => setGrid({ mode: "auto" })}>
              Auto
            </button>
            <button
              classList={{ active: grid().mode === "custom" }}
              title="A spacing of your own, in samples"
              onClick={() => setGrid({ mode: "custom", samples: grid().samples >= 1 ? grid().samples : tool.step() || 1 })}
            >
              Custom
            </button>
          </div>
          <Show when={grid().mode !== "none"}>
            <div class="ov-grid-row">
              Spacing{" "}
              <Show
                when={grid().mode === "custom"}
                fallback={<span>{tool.step() > 0 ? `${formatTime(tool.step() / ws.conn.capture.sampleRate)} (${tool.step()})` : "-"}</span>}
              >
                <input
                  type="number"
                  min="1"
                  step="1"
                  value={grid().samples}
                  onChange={(e) => {
                    const n = Number(e.currentTarget.value);
                    setGrid({ samples: Number.isFinite(n) && n >= 1 ? n : 1 });
                  }}
                />{" "}
                <span>{formatTime(tool.step() / ws.conn.capture.sampleRate)}</span>
              </Show>
            </div>
            <label>
              <input type="checkbox" checked={grid().show} onChange={(e) => setGrid({ show: e.currentTarget.checked })} /> Show grid
            </label>
            <label>
              <input type="checkbox" checked={grid().snap} onChange={(e) => setGrid({ snap: e.currentTarget.checked })} /> Snap to grid
            </label>
          </Show>
        </div>
      </Show>
      <DockEntry title="Undo the last stroke" disabled={!ws.conn.overlay.overlay().can_undo} onClick={() => ws.conn.overlay.overlayUndo()}>
        Undo
      </DockEntry>
      <DockEntry title="Redo the stroke just undone" disabled={!ws.conn.overlay.overlay().can_redo} onClick={() => ws.conn.overlay.overlayRedo()}>
        Redo
      </DockEntry>
      <DockEntry
        title="Write the drawing into the signals; the channels it changes stop being a measurement"
        disabled={drawn() === 0}
        onClick={() => setAsk("apply")}
      >
        Apply overlay
      </DockEntry>
      <DockEntry
        title="Leave the drawing behind and close the session"
        disabled={!active()}
        onClick={() => {
          if (drawn() > 0) setAsk("discard");
          else {
            tool.drop();
            ws.conn.overlay.discardOverlay();
          }
        }}
      >
        Discard overlay
      </DockEntry>
      <Show when={ask()}>
        {(a) => (
          <ConfirmDialog
            title={a() === "apply" ? "Apply overlay" : "Discard overlay"}
            message={
              a() === "apply"
                ? `${channelCount(drawn())} will be rewritten with the drawing. The captured samples they held cannot be recovered.`
                : `The drawing on ${channelCount(drawn())} will be deleted. The signals are left as they were captured.`
            }
            confirm={a() === "apply" ? "Apply" : "Discard"}
            cancel="Cancel"
            danger
            onAnswer={(ans) => {
              const which = a();
              setAsk(null);
              if (ans !== "confirm") return;
              tool.drop();
              if (which === "apply") void ws.conn.overlay.applyOverlay();
              else ws.conn.overlay.discardOverlay();
            }}
          />
        )}
      </Show>
    </>
  );
}

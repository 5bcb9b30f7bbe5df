// The waveform view: header column, plot, menus and the colour dialog over
// one shared model, drawn by the draw loop.
import { Show } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { ColorDialog } from "./ColorDialog";
import { createWaveModel } from "./waveModel";
import { createRowPress } from "./rowPress";
import { createMiniview } from "./miniviewTile";
import { createDrawLoop } from "./drawLoop";
import { createPlotPointer } from "./plotPointer";
import { registerWaveActions } from "./waveActions";
import { HeaderColumn } from "./HeaderColumn";
import { PlotArea } from "./PlotArea";
import { WaveMenu } from "./WaveMenu";

/** `shown`: false while the tab is kept mounted out of sight; it then draws nothing and takes no keys. */
export function Waveform(props: { view: WorkspaceView; onWidth?: (w: number) => void; shown?: () => boolean }) {
  const shown = () => props.shown?.() ?? true;
  const m = createWaveModel(props.view);
  const v = m.v;
  const look = m.look;
  const press = createRowPress(m);
  const miniImage = createMiniview(m);
  const loop = createDrawLoop(m, press, miniImage, (w) => props.onWidth?.(w), shown);
  const pointer = createPlotPointer(m, miniImage);
  registerWaveActions(m, shown);

  return (
    <div class="waveform">
      <Show when={look.headerW() === 0}>
        <button class="wf-expand" title="Show channel headers" onClick={() => look.setHeaderWidth(look.natural())}>
          ›
        </button>
      </Show>
      <HeaderColumn m={m} press={press} />
      <PlotArea m={m} pointer={pointer} />
      <WaveMenu m={m} viewImage={loop.viewImage} />
      <Show when={m.colorFor() ? look.trackOf(m.colorFor()!) : null}>
        {(t) => (
          <ColorDialog
            name={t().name}
            label={look.curveLabel(t().key)}
            color={look.rowColour(t().key)}
            scriptColor={t().desc.color}
            onApply={(c) => v.rows.setVacView(t().key, { color: c })}
            onClose={() => m.setColorFor(null)}
          />
        )}
      </Show>
    </div>
  );
}

// The waveform's context menu: image export on the plot, and what can be
// done with the row under the pointer or the selection.
import { Show } from "solid-js";
import { channelIndexOf, isCurveKey, isGenerationKey } from "./workspaceView";
import { copyImage, saveImage } from "./imageExport";
import { useEscape } from "../shell/useEscape";
import { Menu, MenuItem, MenuSeparator } from "../kit/Menu";
import type { MenuPlace, WaveModel } from "./waveModel";
import { annotateOf } from "../annotate/annotateOf";

function GenerationFill(props: { m: WaveModel; row: string; choose: (f: () => void) => () => void }) {
  const fill = (source: "capture" | "high" | "low") => props.choose(() => props.m.v.conn.fillGenerationChannel(channelIndexOf(props.row) ?? 0, source));
  return (
    <>
      <MenuItem onClick={fill("capture")}>
        Copy the capture
      </MenuItem>
      <MenuItem onClick={fill("high")}>
        Set to high level
      </MenuItem>
      <MenuItem onClick={fill("low")}>
        Set to low level
      </MenuItem>
    </>
  );
}

function MenuBody(props: { m: WaveModel; menu: () => MenuPlace; viewImage: () => Promise<Blob> }) {
  const m = props.m;
  const v = m.v;
  const menu = props.menu;
  useEscape(() => m.setMenu(null));
  const all = () => m.rows();
  const selected = () => (menu().row ? v.selectedRows[0]().includes(menu().row!) : false);
  const keep = () => (selected() ? v.selectedRows[0]() : menu().row ? [menu().row!] : []);
  const sel = () => v.selectedRows[0]().filter((k) => !k.startsWith("gen:"));
  const allPinned = () => sel().length > 0 && sel().every((k) => v.pinnedRows[0]().has(k));
  const choose = (f: () => void) => () => {
    f();
    m.setMenu(null);
  };
  return (
    <Menu class="wf-context" style={{ left: `${menu().x}px`, top: `${menu().y}px` }}>
      <Show when={menu().plot}>
        <MenuItem onClick={choose(() => void saveImage(props.viewImage()))}>
          Save image as…
        </MenuItem>
        <MenuItem onClick={choose(() => void copyImage(props.viewImage()))}>
          Copy image
        </MenuItem>
        <Show when={v.hasData()}>
          <MenuSeparator />
          <MenuItem onClick={choose(() => annotateOf(v).startAddMarker())}>
            Add marker
          </MenuItem>
          <MenuItem onClick={choose(() => annotateOf(v).startAddMeasure())}>
            Add standard measure
          </MenuItem>
        </Show>
      </Show>
      <Show when={menu().row}>
        <Show when={menu().plot}>
          <MenuSeparator />
        </Show>
        <Show when={!menu().plot && isCurveKey(menu().row!)}>
          <MenuItem
            title={(m.look.trackOf(menu().row!)?.desc.min ?? 0) > 0 ? undefined : "This curve reaches zero or below, which has no logarithm"}
            onClick={choose(() => v.toggleVacLog(menu().row!))}
          >
            {v.vacViews[0]()[menu().row!]?.log ? "Linear scale" : "Logarithmic scale"}
          </MenuItem>
          <MenuSeparator />
        </Show>
        <MenuItem disabled={keep().length >= all().length} onClick={choose(() => v.hideOtherRows(keep(), all()))}>
          Hide other channels
        </MenuItem>
        <Show when={selected() && sel().length > 0}>
          <MenuItem onClick={choose(() => v.pinRows(sel(), !allPinned()))}>
            {allPinned() ? "Unpin selection" : "Pin selection"}
          </MenuItem>
        </Show>
        <Show when={selected()}>
          <MenuItem disabled={v.selectedRows[0]().length >= all().length} onClick={choose(() => v.hideRows(v.selectedRows[0]()))}>
            Hide selection
          </MenuItem>
        </Show>
        <Show when={isGenerationKey(menu().row!)}>
          <GenerationFill m={m} row={menu().row!} choose={choose} />
        </Show>
        <Show when={isCurveKey(menu().row!)}>
          <MenuItem onClick={choose(() => m.setColorFor(menu().row!))}>
            Change signal color…
          </MenuItem>
        </Show>
      </Show>
    </Menu>
  );
}

export function WaveMenu(props: { m: WaveModel; viewImage: () => Promise<Blob> }) {
  return <Show when={props.m.menu()}>{(menu) => <MenuBody m={props.m} menu={menu} viewImage={props.viewImage} />}</Show>;
}

// One row of the header column: colour chip, curve tools, labels, rename
// field and the electrical line.
import { Show } from "solid-js";
import { channelIndexOf, isCurveKey, isGenerationKey } from "../viewmodel/workspaceView";
import { VacGrip, VacSlider } from "./CurveControls";
import { shortcutFor } from "../settings/shortcuts";
import { settings } from "../settings/settings";
import type { RowPress } from "./rowPress";
import type { WaveModel } from "./waveModel";

const mouseChord = (e: MouseEvent) => [e.ctrlKey && "Ctrl", e.shiftKey && "Shift", e.altKey && "Alt", "Click"].filter(Boolean).join("+");

export function HeaderRow(props: {
  m: WaveModel;
  press: RowPress;
  key: string;
  index: () => number;
  editing: () => string | null;
  setEditing: (k: string | null) => void;
}) {
  const { m, press, key } = props;
  const v = m.v;
  const look = m.look;
  const i = props.index;
  const index = channelIndexOf(key) ?? -1;
  const gen = isGenerationKey(key);
  const curve = isCurveKey(key);
  const zoom = () => v.rows.vacViews[0]()[key]?.zoom ?? 1;
  let cancelEdit = false;
  const click = (e: MouseEvent) => {
    const mods = (c: string | null) => c && c === mouseChord(e);
    v.selection.clickRow(
      key,
      !!(mods(shortcutFor("select.add")) || mods(shortcutFor("select.addRange"))),
      !!(mods(shortcutFor("select.range")) || mods(shortcutFor("select.addRange"))),
    );
  };
  return (
    <div
      class="wf-header"
      classList={{
        selected: v.selection.selectedRows[0]().includes(key),
        pinned: i() < m.pinnedCount(),
        "pin-edge": i() === m.pinnedCount() - 1,
        "gen-row": gen,
        "out-edge": gen && i() === m.rows().findIndex(isGenerationKey),
        "vac-label": curve,
        dragging: !!press.rowDrag.lift()?.holding && press.rowDrag.lift()!.keys.includes(key),
        lifting: !!press.rowDrag.lift()?.keys.includes(key),
      }}
      style={{ top: `${m.headerTop(i())}px`, height: `${m.rowH(i())}px`, "padding-bottom": `${m.rowH(i()) - m.bandH(i())}px` }}
      title={curve ? "Drag to reorder, click the label to rename it, drag the bottom edge to resize" : "Drag to reorder, click the label to rename it"}
      onClick={click}
      onPointerDown={(e) => press.pressRow(e, key)}
      onContextMenu={(e) => m.openMenu(e, key, false)}
    >
      <span
        class="wf-chip"
        style={{ background: look.chipBackground(key) }}
        title={m.rows().length > 1 ? "Hide this channel" : undefined}
        onClick={(e) => {
          e.stopPropagation();
          if (m.rows().length > 1) m.freezeUnit(e.clientX, e.clientY);
          v.rows.hideRow(key);
        }}
      />
      <Show when={curve}>
        <span class="vac-tools" onClick={(e) => e.stopPropagation()}>
          <button class="icon-btn" title="Vertical zoom out" disabled={zoom() <= 1} onClick={() => v.rows.zoomVac(key, 0.5)}>
            −
          </button>
          <button class="icon-btn" title="Vertical zoom in" disabled={zoom() >= 64} onClick={() => v.rows.zoomVac(key, 2)}>
            +
          </button>
          <button class="icon-btn" title="Fit the whole curve in the track" disabled={zoom() <= 1} onClick={() => v.rows.fitVac(key)}>
            ↕
          </button>
        </span>
      </Show>
      <Show when={curve}>
        <VacSlider view={v} trackKey={key} height={Math.max(0, m.bandH(i()) - 26)} />
        <VacGrip view={v} trackKey={key} size={v.rows.rowWeight(key, m.tracks())} unitH={m.unit()} />
      </Show>
      <Show when={!gen && v.conn.capture.editedChannels().includes(index)}>
        <span class="wf-edited" title="A signal overlay was applied to this channel: it no longer holds what was captured">
          ✎
        </span>
      </Show>
      <span class="wf-short" title={gen ? "Generation row: what the next generation replays on this channel" : undefined}>
        {look.shortLabel(key)}
      </span>
      <span class="wf-names">
        <Show
          when={props.editing() === key}
          fallback={
            <span
              class="wf-long"
              onClick={(e) => {
                if (e.ctrlKey || e.shiftKey || e.altKey || gen) return;
                e.stopPropagation();
                props.setEditing(key);
              }}
            >
              {look.longLabel(key)}
            </span>
          }
        >
          <input
            class="wf-rename"
            value={curve ? look.curveLabel(key) : v.rows.labelOf(index)}
            ref={(el) => queueMicrotask(() => el.select())}
            onClick={(e) => e.stopPropagation()}
            onKeyDown={(e) => {
              if (e.key === "Enter") e.currentTarget.blur();
              if (e.key === "Escape") {
                cancelEdit = true;
                e.currentTarget.blur();
              }
            }}
            onBlur={(e) => {
              if (!cancelEdit) {
                if (curve) v.rows.setVacView(key, { label: e.currentTarget.value.trim() || undefined });
                else v.rows.renameChannel(index, e.currentTarget.value);
                // A name is part of the saved view: a tab attached later shows it.
                v.pushUiState(settings().dirtyOnView.get());
              }
              cancelEdit = false;
              props.setEditing(null);
            }}
          />
        </Show>
        <Show when={look.elecOf(key)}>
          {(info) => (
            <span class="wf-elec" title={info().title}>
              {info().volt}
              <Show when={info().pull}>
                <span class="wf-pull">{info().pull}</span>
              </Show>
            </span>
          )}
        </Show>
      </span>
    </div>
  );
}

// The header column: its tools, the hidden-channels menu, one header per
// row, and the grip that resizes or collapses it.
import { For, Show, createSignal } from "solid-js";
import { channelIndexOf, isCurveKey } from "../viewmodel/workspaceView";
import { RULER_H } from "./overlayMetrics";
import { draggedHeaderWidth, toggledHeaderWidth } from "./headerColumnWidth";
import { settings } from "../settings/settings";
import { EscapeCloser } from "../shell/EscapeCloser";
import { HeaderRow } from "./HeaderRow";
import { Menu, MenuItem, MenuSeparator } from "../kit/Menu";
import type { RowPress } from "./rowPress";
import type { WaveModel } from "./waveModel";

function HiddenMenu(props: { m: WaveModel }) {
  const m = props.m;
  const v = m.v;
  return (
    <Show when={m.hiddenMenu() && v.rows.hiddenRows[0]().size > 0}>
      <EscapeCloser close={() => m.setHiddenMenu(false)} />
      <Menu>
        <MenuItem
          onClick={() => {
            v.rows.showAllRows();
            m.setHiddenMenu(false);
          }}
        >
          Show all
        </MenuItem>
        <MenuSeparator />
        <For each={[...v.rows.hiddenRows[0]()]}>
          {(key) => {
            const index = channelIndexOf(key) ?? -1;
            return (
              <MenuItem
                title={"Show " + (isCurveKey(key) ? (m.look.trackOf(key)?.name ?? key) : v.rows.labelOf(index)) + " again"}
                onClick={() => {
                  v.rows.showRow(key);
                  if (v.rows.hiddenRows[0]().size === 0) m.setHiddenMenu(false);
                }}
              >
                <span class="wf-chip" style={{ background: m.look.rowColour(key) }} />
                {m.look.shortLabel(key)}
              </MenuItem>
            );
          }}
        </For>
      </Menu>
    </Show>
  );
}

export function HeaderColumn(props: { m: WaveModel; press: RowPress }) {
  const m = props.m;
  const v = m.v;
  const look = m.look;
  const [editing, setEditing] = createSignal<string | null>(null);
  return (
    <>
      <div
        class="wf-headers"
        classList={{ mini: look.headerW() > 0 && look.headerW() <= look.compact() + 5, collapsed: look.headerW() === 0 }}
        style={{ width: `${look.headerW()}px` }}
        onWheel={(e) => m.scrollBy(e.deltaY || e.deltaX)}
      >
        <div class="wf-tools top-left">
          <button class="icon-btn" title="Hidden channels" disabled={v.rows.hiddenRows[0]().size === 0} onClick={() => m.setHiddenMenu(!m.hiddenMenu())}>
            {"◌" + (v.rows.hiddenRows[0]().size ? v.rows.hiddenRows[0]().size : "")}
          </button>
          <button class="icon-btn" title="Restore initial channel order" disabled={v.rows.initialOrder()} onClick={() => v.rows.resetRowOrder()}>
            ⇅
          </button>
          <button
            class="icon-btn"
            classList={{ active: v.captureInfoOpen[0]() }}
            title="Capture info: what this acquisition was recorded with"
            onClick={() => {
              v.captureInfoOpen[1](!v.captureInfoOpen[0]());
              v.pushUiState(settings().dirtyOnView.get());
            }}
          >
            i
          </button>
        </div>
        <HiddenMenu m={m} />
        <div class="wf-rows" style={{ top: `${RULER_H}px`, bottom: `${m.stripH()}px` }}>
          <For each={m.rows()}>{(key, i) => <HeaderRow m={m} press={props.press} key={key} index={i} editing={editing} setEditing={setEditing} />}</For>
        </div>
      </div>
      <Show when={look.headerW() > 0}>
        <div
          class="wf-resize"
          style={{ left: `${look.headerW() - 1}px` }}
          title="Drag to resize the channel column, double-click to collapse or expand it"
          onDblClick={() => look.setHeaderWidth(toggledHeaderWidth(look.headerW(), look.compact(), look.natural()))}
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            const el = e.currentTarget;
            el.setPointerCapture(e.pointerId);
            const left = el.parentElement!.getBoundingClientRect().left;
            const mv = (ev: PointerEvent) => look.setHeaderWidth(draggedHeaderWidth(ev.clientX - left, look.compact()), false);
            const done = () => {
              el.removeEventListener("pointermove", mv);
              el.removeEventListener("pointerup", done);
              v.pushUiState(settings().dirtyOnView.get());
            };
            el.addEventListener("pointermove", mv);
            el.addEventListener("pointerup", done);
          }}
        />
      </Show>
    </>
  );
}

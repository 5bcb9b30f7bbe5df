// The frame around a tab's waveform: the dock of cards on the left, the bottom
// panel under the waveform and the views docked at the right edge. The frame
// places the views and cards; what each shows is its own component, or the
// slot's placeholder until one is registered.
import { For, Show, createEffect, createSignal, on, type JSX } from "solid-js";
import { panelSlots, panelTitle, renderSlot } from "./panels";
import type { TabEntry } from "./tabs";
import { tearOff } from "./tearoff";
import { clampBottomHeight, clampRightWidth } from "./dockGeometry";
import { LOCKED_TITLE, readDockOpen, writeDockOpen } from "./dockCards";
import "./dock.css";

/** A press that becomes a drag once the pointer moved more than 5 pixels (both axes summed) before release. */
function dragOut(e: PointerEvent, start: () => void): void {
  if (e.button !== 0) return;
  const x0 = e.clientX;
  const y0 = e.clientY;
  const move = (m: PointerEvent) => {
    if (Math.abs(m.clientX - x0) + Math.abs(m.clientY - y0) <= 5) return;
    done();
    start();
  };
  const done = () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", done);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", done);
}

/** Follows a handle's drag: `to` gets the pointer's offset from the press. */
function resizeDrag(e: PointerEvent, to: (dx: number, dy: number) => void): void {
  if (e.button !== 0) return;
  e.preventDefault();
  const x0 = e.clientX;
  const y0 = e.clientY;
  const move = (m: PointerEvent) => to(m.clientX - x0, m.clientY - y0);
  const up = () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
}

export function BottomPanel(props: { tab: TabEntry }) {
  const dock = props.tab.dock;
  const order = () => panelSlots("view").map((s) => s.key);
  const here = () => dock.viewsAt("bottom", order());
  const [selected, setSelected] = createSignal<string | null>(null);
  const [height, setHeight] = createSignal(240);
  createEffect(on(dock.epoch, () => setHeight(240), { defer: true }));
  // A view that newly arrives becomes the selected one; when the selected one leaves, the first remaining is.
  let before: string[] = [];
  createEffect(() => {
    const now = here();
    const arrived = now.filter((v) => !before.includes(v));
    before = now;
    if (arrived.length > 0) setSelected(arrived[arrived.length - 1]);
    else if (!now.includes(selected() ?? "")) setSelected(now[0] ?? null);
  });
  return (
    <Show when={here().length > 0}>
      <div class="bottom-panel" style={{ height: `${height()}px` }}>
        <div
          class="bottom-resize"
          onPointerDown={(e) => {
            const h0 = height();
            resizeDrag(e, (_dx, dy) => setHeight(clampBottomHeight(h0 - dy, window.innerHeight)));
          }}
        />
        <div class="bottom-tabs">
          <For each={here()}>
            {(v) => (
              <div
                class="bottom-tab"
                classList={{ active: selected() === v }}
                data-view={v}
                title="Drag to tear this view off the panel"
                onClick={() => setSelected(v)}
                onPointerDown={(e) => dragOut(e, () => void tearOff(props.tab, v, true))}
              >
                <span>{panelTitle(v)}</span>
                <button
                  class="tab-close"
                  title="Close this view"
                  onPointerDown={(e) => e.stopPropagation()}
                  onClick={(e) => {
                    e.stopPropagation();
                    dock.place({ [v]: "closed" });
                  }}
                >
                  ×
                </button>
              </div>
            )}
          </For>
        </div>
        <div class="bottom-body">
          <Show when={selected()} keyed>
            {(v) => (
              <div class="view-host" data-view={v}>
                {renderSlot(v, props.tab.view)}
              </div>
            )}
          </Show>
        </div>
      </div>
    </Show>
  );
}

export function RightDock(props: { tab: TabEntry }) {
  const dock = props.tab.dock;
  const here = () =>
    dock.viewsAt(
      "right",
      panelSlots("view").map((s) => s.key),
    );
  return (
    <For each={here()}>
      {(v) => (
        <section class="right-view" data-view={v} style={{ width: `${dock.geomOf(v).rightW}px` }}>
          <div
            class="right-resize"
            onPointerDown={(e) => {
              const w0 = dock.geomOf(v).rightW;
              resizeDrag(e, (dx) => dock.setGeom(v, { rightW: clampRightWidth(w0 - dx, window.innerWidth) }));
            }}
          />
          <div class="right-head" onPointerDown={(e) => dragOut(e, () => void tearOff(props.tab, v, true))}>
            <span>{panelTitle(v)}</span>
            <button class="tab-close" title="Close" onPointerDown={(e) => e.stopPropagation()} onClick={() => dock.place({ [v]: "closed" })}>
              ×
            </button>
          </div>
          <div class="view-host" data-view={v}>
            {renderSlot(v, props.tab.view)}
          </div>
        </section>
      )}
    </For>
  );
}

/** The dock on the left: what stands above the cards (the run button), then the cards, each collapsible, open by default as its slot says. */
export function DockColumn(props: { tab: TabEntry; views: JSX.Element; top?: JSX.Element }) {
  const ws = props.tab.view;
  const open = () => readDockOpen(ws.dockOpen[0]());
  const setOpen = (m: Record<string, boolean>) => ws.dockOpen[1](writeDockOpen(m));
  const capabilities = () => props.tab.view.conn.device.capabilities();
  const shown = (key: string) => (key === "pattern" ? capabilities().pattern_generator : key === "builders" ? capabilities().signal_generator : true);
  const locked = (s: { locks: boolean }) => s.locks && props.tab.view.capture.isCapturing();
  return (
    <aside class="dock">
      {props.top}
      <For each={panelSlots("card").filter((s) => shown(s.key))}>
        {(s) => {
          const isOpen = () => open()[s.title] ?? s.defaultOpen;
          return (
            <div class="dock-card" classList={{ open: isOpen(), locked: locked(s) }} data-card={s.key} title={locked(s) ? LOCKED_TITLE : undefined}>
              <button class="dock-card-head" onClick={() => setOpen({ ...open(), [s.title]: !isOpen() })}>
                <span class="dock-card-arrow">{isOpen() ? "▾" : "▸"}</span>
                {s.title}
                {s.def?.mark?.(props.tab.view)}
              </button>
              <Show when={isOpen()}>
                <div class="dock-card-body" inert={locked(s) || undefined}>
                  {s.key === "views" && !s.def ? props.views : renderSlot(s.key, props.tab.view)}
                </div>
              </Show>
            </div>
          );
        }}
      </For>
    </aside>
  );
}

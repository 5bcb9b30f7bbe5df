// The tab bar: the frameless window's drag region, with the brand, the File
// menu, the tabs, the new-tab and overflow buttons, settings, About and the
// window buttons.
import { For, Show, createEffect, createSignal, onCleanup, onMount, type JSX } from "solid-js";
import { inDesktop, windowButtons } from "../host";
import { usePopupDismiss } from "../kit/dismiss";
import { deviceStateLabel, isDemoDevice } from "./deviceLabels";
import type { TabEntry } from "./tabs";

export type TabLook = { name: string; dirty: boolean; path: string | null; state: string };

function TabDot(props: { deviceId: string; state: string }) {
  return <span class="chip-dot" classList={{ demo: isDemoDevice(props.deviceId) }} style={{ "--c": `var(${deviceStateLabel(props.state).color})` }} />;
}

const tooltip = (t: TabEntry, look: TabLook) =>
  [look.name, ...(look.path ? [look.path] : []), ...(isDemoDevice(t.deviceId) ? ["Demo device (no hardware)"] : [])].join("\n");

export function TabBar(props: {
  tabs: TabEntry[];
  look: (t: TabEntry) => TabLook;
  active: number | null;
  onSelect: (id: number | null) => void;
  onClose: (id: number) => void;
  onMove: (id: number, to: number) => void;
  fileMenu: JSX.Element;
  onScriptManager: () => void;
  onSettings: () => void;
  onAbout: () => void;
}) {
  let strip!: HTMLDivElement;
  const [overflow, setOverflow] = createSignal(false);
  const [listOpen, setListOpen] = createSignal(false);
  const [gearOpen, setGearOpen] = createSignal(false);
  const [maximized, setMaximized] = createSignal(false);

  const measure = () => setOverflow(strip.scrollWidth - strip.clientWidth > 1);
  createEffect(() => {
    void props.tabs.length;
    queueMicrotask(measure);
  });
  // The active tab is kept in view. Scrolling reads the layout: done right after a switch it would
  // lay out the newly shown tab's whole contents out of turn, so it waits until the next frame has.
  createEffect(() => {
    const id = props.active;
    if (id === null) return;
    requestAnimationFrame(() => setTimeout(() => strip.querySelector(`[data-wsid="${id}"]`)?.scrollIntoView?.({ block: "nearest", inline: "nearest" })));
  });
  onMount(() => {
    const resized = () => {
      measure();
      if (inDesktop()) void windowButtons.isMaximized().then(setMaximized);
    };
    resized();
    window.addEventListener("resize", resized);
    onCleanup(() => window.removeEventListener("resize", resized));
  });

  // Dragging a tab sideways moves it to the index of the tab under the pointer.
  const press = (e: PointerEvent, t: TabEntry) => {
    if (e.button !== 0) return;
    props.onSelect(t.id);
    const x0 = e.clientX;
    const el = e.currentTarget as HTMLElement;
    let dragging = false;
    const move = (m: PointerEvent) => {
      if (!dragging && Math.abs(m.clientX - x0) > 5) {
        dragging = true;
        el.classList.add("dragging");
      }
      if (!dragging) return;
      const under = [...strip.querySelectorAll<HTMLElement>(".tab[data-wsid]")].find((x) => {
        const r = x.getBoundingClientRect();
        return m.clientX >= r.left && m.clientX < r.right;
      });
      const to = under ? Number(under.dataset.wsid) : null;
      if (to !== null && to !== t.id)
        props.onMove(
          t.id,
          props.tabs.findIndex((x) => x.id === to),
        );
    };
    const up = () => {
      el.classList.remove("dragging");
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const wheel = (e: WheelEvent) => {
    if (!overflow()) return;
    strip.scrollLeft += e.deltaY + e.deltaX;
    e.preventDefault();
  };

  return (
    <header class="tab-bar" data-drag-region>
      <div class="brand" data-drag-region>
        <img src="/favicon.png" alt="" width="18" height="18" />
        <span>Quarvel</span>
      </div>
      {props.fileMenu}
      <div class="tab-strip" ref={strip} onWheel={wheel} data-drag-region>
        <For each={props.tabs}>
          {(t) => {
            const look = () => props.look(t);
            return (
              <div class="tab" classList={{ active: t.id === props.active }} data-wsid={t.id} title={tooltip(t, look())} onPointerDown={(e) => press(e, t)}>
                <TabDot deviceId={t.deviceId} state={look().state} />
                <span class="tab-name">{look().name}</span>
                <Show when={look().dirty}>
                  <span class="tab-dirty" title="Unsaved changes">
                    *
                  </span>
                </Show>
                <button
                  class="tab-close"
                  title="Close workspace"
                  onPointerDown={(e) => e.stopPropagation()}
                  onClick={(e) => {
                    e.stopPropagation();
                    props.onClose(t.id);
                  }}
                >
                  ×
                </button>
              </div>
            );
          }}
        </For>
      </div>
      <button
        class="head-btn new-tab"
        classList={{ active: props.active === null }}
        title="New workspace: connected and demo devices"
        onClick={() => props.onSelect(null)}
      >
        +
      </button>
      <Show when={overflow()}>
        <div class="head-menu-wrap">
          <button
            class="head-btn tab-list-btn"
            classList={{ active: listOpen() }}
            title={`All open workspaces (${props.tabs.length})`}
            onClick={() => setListOpen(!listOpen())}
          >
            ▾
          </button>
          <Show when={listOpen()}>
            <TabList {...props} onDone={() => setListOpen(false)} />
          </Show>
        </div>
      </Show>
      <div class="tab-bar-fill" data-drag-region />
      <div class="head-menu-wrap">
        <button class="head-btn" classList={{ active: gearOpen() }} title="Settings" onClick={() => setGearOpen(!gearOpen())}>
          ⚙
        </button>
        <Show when={gearOpen()}>
          <GearMenu onDone={() => setGearOpen(false)} onScriptManager={props.onScriptManager} onSettings={props.onSettings} />
        </Show>
      </div>
      <button class="head-btn" title="About Quarvel" onClick={() => props.onAbout()}>
        ?
      </button>
      <div class="win-buttons">
        <Show when={inDesktop()}>
          <button class="win-btn" title="Minimize" onClick={() => windowButtons.minimize()}>
            ─
          </button>
          <button
            class="win-btn"
            title={maximized() ? "Restore" : "Maximize"}
            onClick={() => {
              windowButtons.toggleMaximize();
              setTimeout(() => void windowButtons.isMaximized().then(setMaximized), 150);
            }}
          >
            {maximized() ? "❐" : "□"}
          </button>
        </Show>
        <button class="win-btn win-close" title="Close" onClick={() => windowButtons.close()}>
          ✕
        </button>
      </div>
    </header>
  );
}

function TabList(props: {
  tabs: TabEntry[];
  look: (t: TabEntry) => TabLook;
  onSelect: (id: number | null) => void;
  onClose: (id: number) => void;
  onDone: () => void;
}) {
  let el!: HTMLDivElement;
  usePopupDismiss(props.onDone, () => [el, el?.parentElement?.querySelector(".tab-list-btn")]);
  return (
    <div class="head-menu tab-list" ref={el}>
      <For each={props.tabs}>
        {(t) => (
          <div
            class="head-menu-item"
            onClick={() => {
              props.onSelect(t.id);
              props.onDone();
            }}
          >
            <TabDot deviceId={t.deviceId} state={props.look(t).state} />
            <span class="tab-name">{props.look(t).name}</span>
            <Show when={props.look(t).dirty}>
              <span class="tab-dirty" title="Unsaved changes">
                *
              </span>
            </Show>
            <button
              class="tab-close"
              title="Close workspace"
              onClick={(e) => {
                e.stopPropagation();
                props.onSelect(t.id);
                props.onDone();
                props.onClose(t.id);
              }}
            >
              ×
            </button>
          </div>
        )}
      </For>
    </div>
  );
}

function GearMenu(props: { onDone: () => void; onScriptManager: () => void; onSettings: () => void }) {
  let el!: HTMLDivElement;
  usePopupDismiss(props.onDone, () => [el, el?.previousElementSibling]);
  const pick = (f: () => void) => () => {
    props.onDone();
    f();
  };
  return (
    <div class="head-menu gear-menu" ref={el}>
      <button class="head-menu-item" title="Install, update, create and edit decoding scripts" onClick={pick(props.onScriptManager)}>
        Script manager
      </button>
      <button class="head-menu-item" onClick={pick(props.onSettings)}>
        Settings
      </button>
    </div>
  );
}

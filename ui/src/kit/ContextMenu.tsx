// The context menu: one button per item, a tick column for items that define
// `checked`; kept inside the window, closed by Escape and by a press or a
// context menu outside it. `createContextMenu` opens one at the pointer for
// what was clicked.
import { For, Show, createSignal, onCleanup, onMount } from "solid-js";
import { pushEscape } from "./escapeStack";
import { contextMenuAt } from "./placement";
import { inside } from "./dismiss";

export type ContextItem = {
  label: string;
  action: () => void;
  checked?: boolean;
  disabled?: boolean;
  keepOpen?: boolean;
  title?: string;
  separatorBefore?: boolean;
};

export function ContextMenu(props: { x: number; y: number; items: ContextItem[]; onClose: () => void }) {
  let el!: HTMLDivElement;
  const [pos, setPos] = createSignal({ x: props.x, y: props.y });
  onMount(() => {
    const r = el.getBoundingClientRect();
    setPos(contextMenuAt(props.x, props.y, { width: r.width, height: r.height }, { width: window.innerWidth, height: window.innerHeight }));
    const press = (e: PointerEvent) => {
      if (!inside(e, [el]) && e.button !== 2) props.onClose();
    };
    const menu = (e: MouseEvent) => {
      if (!inside(e, [el])) props.onClose();
    };
    window.addEventListener("pointerdown", press, true);
    window.addEventListener("contextmenu", menu, true);
    const off = pushEscape({ close: () => props.onClose() });
    onCleanup(() => {
      window.removeEventListener("pointerdown", press, true);
      window.removeEventListener("contextmenu", menu, true);
      off();
    });
  });
  return (
    <div class="ctx-menu" ref={el} style={{ left: `${pos().x}px`, top: `${pos().y}px` }} onPointerDown={(e) => e.stopPropagation()}>
      <For each={props.items}>
        {(item) => (
          <>
            <Show when={item.separatorBefore}>
              <div class="ctx-sep" role="separator" />
            </Show>
            <button
              class="ctx-item"
              classList={{ "ctx-check": item.checked !== undefined }}
              disabled={item.disabled}
              title={item.title}
              onClick={() => {
                item.action();
                if (!item.keepOpen) props.onClose();
              }}
            >
              <Show when={item.checked !== undefined}>
                <span class="ctx-tick">{item.checked ? "✓" : ""}</span>
              </Show>
              {item.label}
            </button>
          </>
        )}
      </For>
    </div>
  );
}

/** A context menu opened at the pointer with what it is for (a row, or nothing): `open` on the event, `Menu` where it is drawn. */
export function createContextMenu<T = void>() {
  const [at, setAt] = createSignal<{ x: number; y: number; of: T } | null>(null);
  return {
    open(e: MouseEvent, of: T) {
      e.preventDefault();
      setAt({ x: e.clientX, y: e.clientY, of });
    },
    shown: () => at() !== null,
    close: () => setAt(null),
    Menu: (props: { items: (of: T) => ContextItem[] }) => (
      <Show when={at()}>{(a) => <ContextMenu x={a().x} y={a().y} items={props.items(a().of)} onClose={() => setAt(null)} />}</Show>
    ),
  };
}

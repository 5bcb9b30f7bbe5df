// A context menu at the pointer: moved left or up when it would cross the
// window's edge and there is room; closed by Escape or a press outside it.
import { For, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { pushEscape } from "../../shell/escapeStack";

export type MenuEntry = { label: string; action: () => void; disabled?: boolean; title?: string };

export function ContextMenu(props: { x: number; y: number; entries: MenuEntry[]; onClose: () => void }) {
  let el!: HTMLDivElement;
  const outside = (e: Event) => {
    if (!el.contains(e.target as Node) && !(e instanceof PointerEvent && e.button === 2)) props.onClose();
  };
  onMount(() => {
    const r = el.getBoundingClientRect();
    if (props.x + r.width > innerWidth && props.x - r.width >= 0) el.style.left = `${props.x - r.width}px`;
    if (props.y + r.height > innerHeight && props.y - r.height >= 0) el.style.top = `${props.y - r.height}px`;
    const unEscape = pushEscape({ close: () => props.onClose() });
    document.addEventListener("pointerdown", outside, true);
    onCleanup(() => {
      unEscape();
      document.removeEventListener("pointerdown", outside, true);
    });
  });
  return (
    <Portal>
      <div ref={el} class="ctx-menu" style={{ position: "fixed", left: `${props.x}px`, top: `${props.y}px` }} onPointerDown={(e) => e.stopPropagation()}>
        <For each={props.entries}>
          {(m) => (
            <button
              class="ctx-item"
              disabled={m.disabled}
              title={m.title}
              onClick={() => {
                props.onClose();
                m.action();
              }}
            >
              {m.label}
            </button>
          )}
        </For>
      </div>
    </Portal>
  );
}

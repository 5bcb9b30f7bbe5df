// The settings search box and its suggestion list.
import { For, Show, createSignal, onCleanup, onMount } from "solid-js";
import { CATALOGUE, type Entry } from "./catalogue";
import { searchSettings } from "./search";
import { useEscape } from "../kit/useEscape";

export function SearchBox(p: { onGo: (e: Entry) => void }) {
  const [text, setText] = createSignal("");
  const [open, setOpen] = createSignal(false);
  const [active, setActive] = createSignal(0);
  let box!: HTMLDivElement;
  const hits = () => searchSettings(text(), CATALOGUE).slice(0, 8);
  const go = (e: Entry | undefined) => {
    if (!e) return;
    setOpen(false);
    p.onGo(e);
  };
  useEscape(
    () => setOpen(false),
    () => open() && text().trim() !== "",
  );
  onMount(() => {
    const down = (e: PointerEvent) => {
      if (!box.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", down, true);
    onCleanup(() => document.removeEventListener("pointerdown", down, true));
  });
  const step = (d: number) => {
    const n = hits().length;
    setOpen(true);
    if (n) setActive((a) => (a + d + n) % n);
  };
  return (
    <div class="settings-search" ref={box}>
      <input
        class="field-input settings-search-input"
        placeholder="Search settings"
        spellcheck={false}
        value={text()}
        onFocus={() => setOpen(true)}
        onInput={(e) => {
          setText(e.currentTarget.value);
          setActive(0);
          setOpen(true);
        }}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown") {
            e.preventDefault();
            step(1);
          } else if (e.key === "ArrowUp") {
            e.preventDefault();
            step(-1);
          } else if (e.key === "Enter") {
            e.preventDefault();
            go(hits()[active()]);
          }
        }}
      />
      <Show when={text() !== ""}>
        <button
          class="icon-btn settings-search-clear"
          title="Clear the search"
          onClick={() => {
            setText("");
            setOpen(false);
          }}
        >
          ×
        </button>
      </Show>
      <Show when={open() && text().trim() !== ""}>
        <div class="settings-suggest">
          <For each={hits()} fallback={<div class="settings-suggest-none">No setting matches</div>}>
            {(e, i) => (
              <div class="settings-suggest-opt" classList={{ active: i() === active() }} onPointerEnter={() => setActive(i())} onClick={() => go(e)}>
                <span>{e.label}</span>
                <span class="settings-suggest-tab">{e.tab}</span>
              </div>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}

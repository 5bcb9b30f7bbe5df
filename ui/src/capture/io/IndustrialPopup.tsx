// The industrial inputs pop-up: each input on or off, and its termination where it has one.
import { For, Show, createSignal } from "solid-js";
import { usePopupDismiss } from "../../kit/dismiss";
import type { IndustrialInputInfo } from "../../protocol/wire.gen";
import type { IndustrialSetting } from "../probe/inputSettings";
import "./io.css";

type IndustrialInput = IndustrialInputInfo;

function Popup(props: {
  at: { x: number; y: number };
  inputs: IndustrialInput[];
  labels: string[];
  settings: IndustrialSetting[];
  anchor: HTMLElement;
  onChange: (index: number, s: IndustrialSetting) => void;
  onClose: () => void;
}) {
  let el!: HTMLDivElement;
  usePopupDismiss(props.onClose, () => [el, props.anchor]);
  const setting = (i: number) => props.settings[i] ?? { enabled: false, termination: "hi-z" };
  return (
    <div class="ind-popup" ref={el} style={{ left: `${props.at.x}px`, top: `${props.at.y}px` }} role="dialog" aria-label="Industrial inputs">
      <For each={props.inputs}>
        {(input, i) => (
          <div class="ind-row" data-input={i()}>
            <input
              type="checkbox"
              checked={setting(i()).enabled}
              aria-label={input.bus}
              onChange={(e) => props.onChange(i(), { ...setting(i()), enabled: e.currentTarget.checked })}
            />
            <span class="ind-ch">{props.labels[input.channel] ?? `CH${input.channel + 1}`}</span>
            <span class="ind-bus">{input.bus}</span>
            <Show when={input.termination}>
              <span class="seg-group">
                <button
                  class="seg"
                  classList={{ marked: setting(i()).termination === "hi-z" }}
                  title="High impedance"
                  disabled={!setting(i()).enabled}
                  onClick={() => props.onChange(i(), { ...setting(i()), termination: "hi-z" })}
                >
                  Hi-Z
                </button>
                <button
                  class="seg"
                  classList={{ marked: setting(i()).termination === "120ohm" }}
                  title="120 Ω termination"
                  disabled={!setting(i()).enabled}
                  onClick={() => props.onChange(i(), { ...setting(i()), termination: "120ohm" })}
                >
                  120 Ω
                </button>
              </span>
            </Show>
          </div>
        )}
      </For>
    </div>
  );
}

export function IndustrialButton(props: {
  inputs: IndustrialInput[];
  labels: string[];
  settings: IndustrialSetting[];
  onChange: (index: number, s: IndustrialSetting) => void;
}) {
  const [at, setAt] = createSignal<{ x: number; y: number } | null>(null);
  let btn!: HTMLButtonElement;
  return (
    <>
      <button
        class="editor-btn"
        ref={btn}
        onClick={() => {
          if (at()) return setAt(null);
          const r = btn.getBoundingClientRect();
          setAt({ x: r.left, y: r.bottom + 2 });
        }}
      >
        Configure…
      </button>
      <Show when={at()}>
        {(p) => (
          <Popup
            at={p()}
            anchor={btn}
            inputs={props.inputs}
            labels={props.labels}
            settings={props.settings}
            onChange={props.onChange}
            onClose={() => setAt(null)}
          />
        )}
      </Show>
    </>
  );
}

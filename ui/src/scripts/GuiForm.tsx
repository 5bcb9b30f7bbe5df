// Draws any form a script describes: the items of the current page, their
// children where the kind says, and the baud-rate measurement. Every text
// here comes from a script and is set as text.
import { For, Match, Show, Switch, createSignal, type JSX } from "solid-js";
import type { ChannelDesc } from "../devices/profiles";
import { pickFormPath } from "../host";
import { useEscape } from "../kit/useEscape";
import { baudChannel, channelOptionLabel, childrenOf, fileFilter, groupedRate, isChecked, topItems, type FormState, type GuiItem } from "./guiFormModel";

export type BaudAnswer = { real: number; nearest: number };

export type GuiFormProps = {
  items: GuiItem[];
  page: number;
  channels: ChannelDesc[];
  state: FormState;
  onChange: (s: FormState) => void;
  detectBaud?: (channel: number) => Promise<BaudAnswer>;
};

export function GuiForm(props: GuiFormProps) {
  const setValue = (id: string, value: string) => props.onChange({ values: { ...props.state.values, [id]: value }, eng: props.state.eng });
  const setEng = (id: string, value: string) => props.onChange({ values: props.state.values, eng: { ...props.state.eng, [id]: value } });
  const value = (it: GuiItem) => props.state.values[it.id] ?? it.value;

  const Item = (p: { it: GuiItem }): JSX.Element => {
    const it = p.it;
    const labelled = (control: JSX.Element) => (
      <label class="gui-row" data-item={it.id}>
        <span class="gui-caption">{it.caption}</span>
        {control}
      </label>
    );
    return (
      <Switch>
        <Match when={it.item_type === "ch_selector"}>
          {labelled(
            <select class="gui-input" value={value(it)} onChange={(e) => setValue(it.id, e.currentTarget.value)}>
              <For each={props.channels}>
                {(ch) => (
                  <option value={String(ch.index)} selected={value(it) === String(ch.index)}>
                    {channelOptionLabel(ch)}
                  </option>
                )}
              </For>
            </select>,
          )}
        </Match>
        <Match when={it.item_type === "combo"}>
          {labelled(
            <select class="gui-input" value={value(it)} onChange={(e) => setValue(it.id, e.currentTarget.value)}>
              <For each={it.combo_items}>
                {(c, i) => (
                  <option value={String(i())} selected={value(it) === String(i())}>
                    {c}
                  </option>
                )}
              </For>
            </select>,
          )}
        </Match>
        <Match when={it.item_type === "baud_selector"}>
          <BaudRow
            it={it}
            value={value(it)}
            onValue={(v) => setValue(it.id, v)}
            measure={props.detectBaud && (() => props.detectBaud!(baudChannel(props.items, props.state)))}
          />
        </Match>
        <Match when={it.item_type === "text_input"}>
          {labelled(<input class="gui-input" value={value(it)} onInput={(e) => setValue(it.id, e.currentTarget.value)} />)}
        </Match>
        <Match when={it.item_type === "engineering_input"}>
          {labelled(
            <span class="gui-eng">
              <input class="gui-input" type="number" step="any" value={props.state.eng[it.id] ?? "0"} onInput={(e) => setEng(it.id, e.currentTarget.value)} />
              <select class="gui-unit" value={value(it)} onChange={(e) => setValue(it.id, e.currentTarget.value)}>
                <For each={it.combo_items}>
                  {(c, i) => (
                    <option value={String(i())} selected={value(it) === String(i())}>
                      {c + it.unit}
                    </option>
                  )}
                </For>
              </select>
            </span>,
          )}
        </Match>
        <Match when={it.item_type === "checkbox"}>
          <label class="gui-row gui-check" data-item={it.id}>
            <input type="checkbox" checked={isChecked(value(it))} onChange={(e) => setValue(it.id, e.currentTarget.checked ? "True" : "False")} />
            <span>{it.caption}</span>
          </label>
        </Match>
        <Match when={it.item_type === "info_label"}>
          <p class="gui-info">{it.caption}</p>
        </Match>
        <Match when={it.item_type === "separator"}>
          <div class="gui-sep">
            <Show when={it.caption}>
              <span>{it.caption}</span>
            </Show>
          </div>
        </Match>
        <Match when={it.item_type === "file_save" || it.item_type === "file_load" || it.item_type === "directory"}>
          {labelled(
            <span class="gui-path">
              <input class="gui-input" value={value(it)} onInput={(e) => setValue(it.id, e.currentTarget.value)} />
              <button
                class="ghost-btn"
                onClick={(e) => {
                  e.preventDefault();
                  void pickFormPath(it.item_type as "file_save", fileFilter(it.file_extension), value(it)).then((p) => p && setValue(it.id, p));
                }}
              >
                Browse…
              </button>
            </span>,
          )}
        </Match>
        <Match when={it.item_type === "tab"}>
          <details
            class="gui-tab"
            open={isChecked(value(it))}
            onToggle={(e) => {
              const open = e.currentTarget.open;
              if (open !== isChecked(value(it))) setValue(it.id, open ? "True" : "False");
            }}
          >
            <summary>{it.caption}</summary>
            <For each={childrenOf(props.items, it.id, props.page)}>{(c) => <Item it={c} />}</For>
          </details>
        </Match>
        <Match when={it.item_type === "selectable_containers"}>
          {(() => {
            const captionOf = (id: string) => props.items.find((x) => x.id === id && x.page_id === props.page)?.caption || id;
            const chosen = () => it.combo_items[Number(value(it))] ?? it.combo_items[0] ?? "";
            return (
              <div class="gui-containers" data-item={it.id}>
                {labelled(
                  <select class="gui-input" value={value(it)} onChange={(e) => setValue(it.id, e.currentTarget.value)}>
                    <For each={it.combo_items}>
                      {(c, i) => (
                        <option value={String(i())} selected={value(it) === String(i())}>
                          {captionOf(c)}
                        </option>
                      )}
                    </For>
                  </select>,
                )}
                <div class="gui-container-body">
                  <For each={childrenOf(props.items, chosen(), props.page)}>{(c) => <Item it={c} />}</For>
                </div>
              </div>
            );
          })()}
        </Match>
      </Switch>
    );
  };

  return (
    <div class="gui-form">
      <For each={topItems(props.items, props.page)}>{(it) => <Item it={it} />}</For>
    </div>
  );
}

/** A baud rate with its "Auto" measurement and the offer it brings back. */
function BaudRow(props: { it: GuiItem; value: string; onValue: (v: string) => void; measure?: () => Promise<BaudAnswer> }) {
  const [measuring, setMeasuring] = createSignal(false);
  const [offer, setOffer] = createSignal<BaudAnswer | null>(null);
  const measure = () => {
    if (!props.measure || measuring()) return;
    setMeasuring(true);
    void props.measure().then((a) => {
      setMeasuring(false);
      setOffer(a);
    });
  };
  const pick = (n: number) => {
    props.onValue(String(Math.round(n)));
    setOffer(null);
  };
  return (
    <div class="gui-row" data-item={props.it.id}>
      <span class="gui-caption">{props.it.caption}</span>
      <span class="gui-baud">
        <input class="gui-input" type="number" min="0" value={props.value} onInput={(e) => props.onValue(e.currentTarget.value)} />
        <Show when={props.measure}>
          <button class="ghost-btn" title="Measure the baud rate from the captured signal" disabled={measuring()} onClick={measure}>
            {measuring() ? "…" : "Auto"}
          </button>
        </Show>
      </span>
      <Show when={offer()}>{(o) => <BaudOffer answer={o()} onPick={pick} onCancel={() => setOffer(null)} />}</Show>
    </div>
  );
}

function BaudOffer(props: { answer: BaudAnswer; onPick: (n: number) => void; onCancel: () => void }) {
  useEscape(() => props.onCancel());
  return (
    <div class="gui-baud-offer" role="dialog">
      <Show when={props.answer.real > 0} fallback={<p>No signal to measure</p>}>
        <button class="ghost-btn" onClick={() => props.onPick(props.answer.real)}>
          {groupedRate(props.answer.real) + " (measured)"}
        </button>
        <button class="ghost-btn" onClick={() => props.onPick(props.answer.nearest)}>
          {groupedRate(props.answer.nearest) + " (standard)"}
        </button>
      </Show>
      <button class="ghost-btn" onClick={() => props.onCancel()}>
        Cancel
      </button>
    </div>
  );
}

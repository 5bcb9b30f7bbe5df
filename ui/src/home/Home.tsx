// The home page: a strip of device cards (connected devices, then demo
// models), the Open column and the Recent column.
import { For, Show, createEffect, onCleanup, onMount } from "solid-js";
import type { Capabilities, ControlConnection } from "../control/control";
import { PROFILES } from "../devices/profiles";
import { recentFiles } from "../settings/history";
import { deviceStateLabel } from "../shell/deviceLabels";
import { hwDeviceStatus, type TabDevice } from "../shell/deviceState";
import { serialModel } from "../shell/devices";
import { capabilityTags, fades, homeCards, recentParts, specsText, wheelPixels, type Card } from "./cards";

const channelsOf = (model: string) => {
  const p = PROFILES[model] ?? PROFILES.egret;
  return p.groups * p.perGroup;
};

export function Home(props: {
  control: ControlConnection;
  tabs: () => TabDevice[];
  onCreate: (card: Card) => void;
  onOpenFile: () => void;
  onOpenRecent: (path: string) => void;
  onOpenHeadless: () => void;
  lookingHeadless: boolean;
}) {
  const cards = () => homeCards(props.control.hwDevices());
  // Asked once per device (the control connection caches answers); drawn again when they arrive.
  createEffect(() => {
    for (const c of cards()) void props.control.deviceCapabilities(c.id);
  });
  const caps = (id: string): Capabilities => {
    void props.control.capsCounter();
    return props.control.cachedCapabilities(id);
  };
  let strip!: HTMLDivElement;
  const setFades = () => {
    const f = fades(strip.scrollLeft, strip.scrollWidth, strip.clientWidth);
    strip.style.setProperty("--fade-l", String(f.left));
    strip.style.setProperty("--fade-r", String(f.right));
  };
  createEffect(() => {
    void cards();
    queueMicrotask(setFades);
  });
  onMount(() => {
    const ro = new ResizeObserver(setFades);
    ro.observe(strip);
    onCleanup(() => ro.disconnect());
  });
  const wheel = (e: WheelEvent) => {
    if (e.deltaY === 0) return;
    const before = strip.scrollLeft;
    const max = strip.scrollWidth - strip.clientWidth;
    strip.scrollLeft = Math.max(0, Math.min(max, before + wheelPixels(e.deltaY, e.deltaMode, strip.clientWidth)));
    if (strip.scrollLeft !== before) e.preventDefault();
  };

  return (
    <div class="home">
      <section class="home-devices">
        <h2>Devices</h2>
        <Show when={props.control.hwDevices().length === 0}>
          <p class="home-nodevice">
            {props.control.monitorActive()
              ? "No device connected. The demo devices need none."
              : "Device monitor unavailable (FTD3XX driver not found). The demo devices work all the same."}
          </p>
        </Show>
        <div class="card-strip" ref={strip} onWheel={wheel} onScroll={setFades}>
          <For each={cards()}>{(c) => <DeviceCard card={c} caps={caps(c.id)} tabs={props.tabs} onCreate={() => props.onCreate(c)} />}</For>
        </div>
      </section>
      <div class="home-cols">
        <section class="home-col home-open">
          <h2>Open</h2>
          <button class="ghost-btn" onClick={() => props.onOpenFile()}>
            Open workspace…
          </button>
          <button class="ghost-btn" disabled={props.lookingHeadless} onClick={() => props.onOpenHeadless()}>
            {props.lookingHeadless ? "Looking…" : "Open headless workspace…"}
          </button>
          <p class="hint">
            Headless: what the Quarvel server runs with no client attached. A capture left by the CLI, or a window closed on a server it did not start.
          </p>
        </section>
        <section class="home-col home-recent">
          <h2>Recent</h2>
          <Show when={recentFiles().length > 0} fallback={<p class="hint">Nothing opened yet.</p>}>
            <For each={recentFiles().slice(0, 5)}>
              {(path) => (
                <button class="recent-item" title={path} onClick={() => props.onOpenRecent(path)}>
                  <span class="recent-name">{recentParts(path).name}</span>
                  <span class="recent-folder">{recentParts(path).folder}</span>
                </button>
              )}
            </For>
          </Show>
        </section>
      </div>
    </div>
  );
}

function DeviceCard(props: { card: Card; caps: Capabilities | null; tabs: () => TabDevice[]; onCreate: () => void }) {
  const c = props.card;
  const model = c.kind === "hw" ? (c.device.model && PROFILES[c.device.model] ? c.device.model : serialModel(c.device.serial)) : c.model;
  const serial = c.kind === "hw" ? c.device.serial : "";
  const state = () => (c.kind === "hw" ? hwDeviceStatus(serial, props.tabs(), c.device.booting) : { text: "Simulated", color: deviceStateLabel("idle").color });
  const button = c.kind === "hw" ? "Create workspace" : "Demo workspace";
  return (
    <div
      class="dev-card"
      classList={{ demo: c.kind === "demo" }}
      data-device={c.id}
      title={"Double-click: " + button.toLowerCase()}
      onDblClick={(e) => {
        if ((e.target as HTMLElement).closest("button")) return;
        props.onCreate();
      }}
    >
      <div class="dev-model">{c.text}</div>
      <div class="dev-specs">{specsText(channelsOf(model), props.caps)}</div>
      <div class="dev-serial">
        SN <span classList={{ blank: !serial }}>{serial || "-"}</span>
      </div>
      <div class="dev-state">
        <span class="chip-dot" classList={{ demo: c.kind === "demo" }} style={{ "--c": `var(${state().color})` }} />
        {state().text}
      </div>
      <div class="dev-tags">
        <For each={capabilityTags(props.caps)}>
          {(t) => (
            <span class="dev-tag" classList={{ blank: t.blank }} title={t.title || undefined}>
              {t.label}
            </span>
          )}
        </For>
      </div>
      <button class={c.kind === "hw" ? "ok-btn" : "ghost-btn"} onClick={() => props.onCreate()}>
        {button}
      </button>
    </div>
  );
}

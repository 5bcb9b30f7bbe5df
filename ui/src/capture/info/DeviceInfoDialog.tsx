// The device information dialog: the device's rows as the server reads them,
// its firmware against the firmware this program carries, and the update entries.
import { For, Show, createSignal, onMount } from "solid-js";
import { DialogFrame } from "../../kit/DialogFrame";
import { useEscape } from "../../kit/useEscape";
import { devicePicture } from "./devicePictures";
import {
  NOT_CONNECTED_FIRMWARE,
  NOT_CONNECTED_INFO,
  REFLASH_WARNING,
  firmwareText,
  infoClipboardText,
  unreadFirmware,
  unreadInfo,
  type DeviceInfo,
  type FirmwareStatus,
} from "./deviceInfo";
import "./info.css";

/** What the dialog asks of the tab's connection. */
export type DeviceReader = {
  connected: () => boolean;
  deviceInfo: () => Promise<DeviceInfo>;
  firmwareStatus: () => Promise<FirmwareStatus>;
  updateFirmware: (force: boolean) => void;
};

export function DeviceInfoDialog(props: { reader: DeviceReader; onClose: () => void; clipboard?: (text: string) => Promise<void> }) {
  const [info, setInfo] = createSignal<DeviceInfo | null>(null);
  const [fw, setFw] = createSignal<FirmwareStatus | null>(null);
  const [reading, setReading] = createSignal(false);
  const [reflash, setReflash] = createSignal(false);
  const [copied, setCopied] = createSignal(false);
  useEscape(() => props.onClose());

  const refresh = async () => {
    if (reading()) return;
    setReading(true);
    setCopied(false);
    const connected = props.reader.connected();
    const i = connected ? await props.reader.deviceInfo() : unreadInfo(NOT_CONNECTED_INFO);
    setInfo(i);
    setReading(false);
    const f = connected ? await props.reader.firmwareStatus() : unreadFirmware(NOT_CONNECTED_FIRMWARE);
    setFw(f);
  };
  onMount(() => void refresh());

  const update = (force: boolean) => {
    props.onClose();
    props.reader.updateFirmware(force);
  };
  const copy = async () => {
    const i = info();
    if (!i) return;
    try {
      await (props.clipboard ?? ((t: string) => navigator.clipboard.writeText(t)))(infoClipboardText(i));
      setCopied(true);
    } catch (e) {
      console.error("could not copy the device info:", e);
    }
  };
  const picture = () => devicePicture(info()?.model);
  return (
    <DialogFrame
      title="Device info"
      onClose={props.onClose}
      dialogClass="device-info-dialog"
      foot={
        <>
          <button class="ghost-btn" disabled={reading()} onClick={() => void refresh()}>
            Refresh
          </button>
          <button class="ghost-btn" disabled={!info()} onClick={() => void copy()}>
            {copied() ? "Copied" : "Copy to clipboard"}
          </button>
          <button class="ok-btn" onClick={() => props.onClose()}>
            Close
          </button>
        </>
      }
    >
      <Show when={picture()}>
        {(src) => (
          <div class="di-picture">
            <img src={src()} alt="" onError={(e) => (e.currentTarget.style.display = "none")} />
          </div>
        )}
      </Show>
      <Show when={info()} fallback={<p class="hint">Reading the device…</p>}>
        {(i) => (
          <>
            <table class="di-rows">
              <tbody>
                <For each={i().rows}>
                  {(r) => (
                    <tr classList={{ dim: r.dim }}>
                      <th>{r.label}</th>
                      <td classList={{ bad: r.healthy === false }}>{r.value}</td>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
            <Show when={i().error}>
              <p class="di-note">{i().error}</p>
            </Show>
          </>
        )}
      </Show>
      <Show when={fw()}>
        {(f) => (
          <section class="di-firmware">
            <div class="di-fw-row" classList={{ dim: f().state === "unknown" }}>
              <span class="di-fw-label">Firmware</span>
              <span class="di-fw-state">{firmwareText(f())}</span>
            </div>
            <Show when={f().error}>
              <p class="di-note">{f().error}</p>
            </Show>
            <div class="di-fw-actions">
              <button class="ghost-btn" disabled={f().state !== "update_available"} onClick={() => update(false)}>
                Update firmware
              </button>
              <Show
                when={reflash()}
                fallback={
                  <button class="ghost-btn" onClick={() => setReflash(true)}>
                    Reflash firmware (advanced)
                  </button>
                }
              >
                <button class="ghost-btn danger" onClick={() => update(true)}>
                  Force full firmware update
                </button>
                <button class="ghost-btn" onClick={() => setReflash(false)}>
                  Cancel
                </button>
              </Show>
            </div>
            <Show when={reflash()}>
              <p class="di-warn">{REFLASH_WARNING}</p>
            </Show>
          </section>
        )}
      </Show>
    </DialogFrame>
  );
}

// The active tab's job dialogs: opening and saving, CSV export, firmware update, and the two offers.
import { For, Show, createSignal } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { useEscape } from "../kit/useEscape";
import type { DeviceOffer, FirmwareStatus } from "../stores/device";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { exportTitle, firmwareTitle, ioTitle, percent, staleImages } from "./jobTexts";

const Bar = (props: { done: number; total: number }) => (
  <div class="io-bar">
    <div class="io-bar-fill" style={{ width: `${percent(props.done, props.total)}%` }} />
  </div>
);

const PathLine = (props: { path: string | null | undefined }) => (
  <Show when={props.path}>
    <p class="hint io-path" title={props.path!}>
      {props.path}
    </p>
  </Show>
);

export function IoDialog(props: { view: WorkspaceView }) {
  const c = props.view.conn;
  return (
    <Show when={c.files.io()}>
      {(io) => (
        <DialogFrame
          title={ioTitle(io().op)}
          narrow
          backdropClass="blurred"
          foot={
            <button class="ghost-btn" onClick={() => c.files.cancelIo()}>
              Cancel
            </button>
          }
        >
          <PathLine path={io().path} />
          <Bar done={io().done} total={io().total} />
        </DialogFrame>
      )}
    </Show>
  );
}

function ExportBody(props: { view: WorkspaceView; e: { phase: string; done: number; total: number; path: string; error: string | null } }) {
  const c = props.view.conn;
  const ok = () => c.files.dismissExport();
  useEscape(ok, () => props.e.phase !== "running");
  return (
    <DialogFrame
      title={exportTitle(props.e.phase, props.e.error)}
      narrow
      backdropClass="blurred"
      foot={
        props.e.phase === "running" ? (
          <button class="ghost-btn" onClick={() => c.files.cancelIo()}>
            Cancel
          </button>
        ) : (
          <button class="ok-btn" onClick={ok}>
            OK
          </button>
        )
      }
    >
      <PathLine path={props.e.path} />
      <Show when={props.e.phase === "running"}>
        <Bar done={props.e.done} total={props.e.total} />
      </Show>
      <Show when={props.e.phase !== "running" && props.e.error && props.e.error !== "cancelled"}>
        <p class="hint-warn">{props.e.error}</p>
      </Show>
    </DialogFrame>
  );
}

export function ExportDialog(props: { view: WorkspaceView }) {
  return <Show when={props.view.conn.files.exportState()}>{(e) => <ExportBody view={props.view} e={e()} />}</Show>;
}

export function FirmwareProgressDialog(props: { view: WorkspaceView }) {
  const c = props.view.conn;
  return (
    <Show when={c.device.firmwareUpdate()}>
      {(f) => (
        <DialogFrame
          title={firmwareTitle(f().phase)}
          narrow
          backdropClass="blurred"
          foot={
            f().phase === "running" ? undefined : (
              <button class="ok-btn" onClick={() => c.device.dismissFirmwareUpdate()}>
                OK
              </button>
            )
          }
        >
          <Show
            when={f().phase === "running"}
            fallback={<p classList={{ "hint-warn": !!f().error }}>{f().error ?? "The device restarted and is running the new firmware."}</p>}
          >
            <p>{f().step}</p>
            <Bar done={f().done} total={f().total} />
            <p class="hint-warn">Do not unplug the device or close Quarvel until this is finished.</p>
          </Show>
          <Show when={f().phase === "error"}>
            <Bar done={f().done} total={f().total} />
          </Show>
        </DialogFrame>
      )}
    </Show>
  );
}

function FirmwareOfferBody(props: { view: WorkspaceView; offer: FirmwareStatus }) {
  const c = props.view.conn;
  const [warned, setWarned] = createSignal(false);
  const later = () => (warned() ? c.device.dismissFirmwareOffer() : setWarned(true));
  useEscape(later);
  return (
    <DialogFrame
      title="Firmware update available"
      narrow
      foot={
        <>
          <button class="ghost-btn" classList={{ danger: warned() }} onClick={later}>
            {warned() ? "Continue without updating" : "Later"}
          </button>
          <button class="ok-btn" onClick={() => c.device.updateFirmware(false)}>
            Update now
          </button>
        </>
      }
    >
      <p>{(props.view.name || "The device") + " is not running the firmware this version of Quarvel carries."}</p>
      <ul>
        <For each={staleImages(props.offer)}>{(label) => <li>{label}</li>}</For>
      </ul>
      <Show when={warned()} fallback={<p class="hint">Update takes approximately 2 minutes.</p>}>
        <p class="hint-warn">Keeping this firmware can cause unpredictable behaviour. Updating is strongly recommended.</p>
      </Show>
    </DialogFrame>
  );
}

export function FirmwareOfferDialog(props: { view: WorkspaceView }) {
  const offer = () => {
    const o = props.view.conn.device.firmwareOffer();
    return o && o.state === "update_available" ? o : null;
  };
  return <Show when={offer()}>{(o) => <FirmwareOfferBody view={props.view} offer={o()} />}</Show>;
}

function DeviceOfferBody(props: { view: WorkspaceView; offer: DeviceOffer }) {
  const c = props.view.conn;
  const close = () => c.device.dismissDeviceOffer();
  useEscape(close);
  return (
    <DialogFrame
      title="Connect a device?"
      narrow
      onClose={close}
      foot={
        <>
          <button class="ghost-btn" onClick={close}>
            Not now
          </button>
          <button class="ok-btn" onClick={() => c.device.attachDevice(props.offer.serial)}>
            Connect
          </button>
        </>
      }
    >
      <p>{`This workspace was captured on ${props.offer.captured_on}, which is not connected. ${props.offer.description} (sn ${props.offer.serial}) is compatible.`}</p>
      <p>Connecting it lets this workspace capture again. The data already loaded stays until a new acquisition replaces it.</p>
    </DialogFrame>
  );
}

export function DeviceOfferDialog(props: { view: WorkspaceView }) {
  return <Show when={props.view.conn.device.deviceOffer()}>{(o) => <DeviceOfferBody view={props.view} offer={o()} />}</Show>;
}

/** The job and offer dialogs of one tab's workspace. */
export function TabJobDialogs(props: { view: WorkspaceView }) {
  return (
    <>
      <IoDialog view={props.view} />
      <ExportDialog view={props.view} />
      <FirmwareProgressDialog view={props.view} />
      <FirmwareOfferDialog view={props.view} />
      <DeviceOfferDialog view={props.view} />
    </>
  );
}

// The dialogs the root needs: notice, confirmation, server down, version mismatch.
import { Show } from "solid-js";
import { ConfirmDialog as Confirmation } from "../kit/ConfirmDialog";
import { DialogFrame } from "../kit/DialogFrame";
import { PROTOCOL_VERSION, addressText, isRemote, serverTarget, useLocalServer, wsUrl } from "../link/target";
import { inDesktop } from "../host";
import { useEscape } from "../kit/useEscape";

export function NoticeDialog(props: { title: string; message: string; onClose: () => void }) {
  useEscape(() => props.onClose());
  return (
    <DialogFrame
      title={props.title}
      onClose={props.onClose}
      narrow
      foot={
        <button class="ok-btn" onClick={() => props.onClose()}>
          OK
        </button>
      }
    >
      <p style={{ "white-space": "pre-wrap" }}>{props.message}</p>
    </DialogFrame>
  );
}

/** The controls' confirmation with three answers: the second button is an answer of its own,
 * Escape and ✕ cancel. */
export function ConfirmDialog(props: {
  title: string;
  message: string;
  confirm: string;
  cancel: string;
  danger?: boolean;
  onAnswer: (a: "confirm" | "other" | "cancel") => void;
}) {
  return (
    <Confirmation
      title={props.title}
      message={<p style={{ "white-space": "pre-wrap" }}>{props.message}</p>}
      confirmLabel={props.confirm}
      cancelLabel={props.cancel}
      destructive={props.danger ?? false}
      onConfirm={() => props.onAnswer("confirm")}
      onCancel={() => props.onAnswer("other")}
      onDismiss={() => props.onAnswer("cancel")}
    />
  );
}

export function MismatchDialog(props: { theirs: number }) {
  return (
    <DialogFrame title="Server version mismatch" backdropClass="blurred">
      <p>
        {`This interface speaks protocol v${PROTOCOL_VERSION}, and the server at ${wsUrl(serverTarget())} speaks v${props.theirs}. One of the two needs updating; until then nothing it sends can be read.`}
      </p>
      <p>{`Install the matching version of Quarvel, or point Settings ▸ Server at one that speaks v${PROTOCOL_VERSION}.`}</p>
    </DialogFrame>
  );
}

/** What the server-down dialog offers in every case: the settings (to choose another server or port)
 * and trying again now. */
export type ServerDownWays = { onSettings: () => void; onRetry: () => void; retrying: boolean };

/** The origin a browser page presents, as the server's list of allowed origins spells it. */
const pageOrigin = () => (typeof location === "undefined" ? "" : location.origin);

/** `refusesPage`: something answers at the server's address but refuses the page's socket (a
 * server that does not allow the page's origin). */
export function ServerDownDialog(props: { blocked: string; refusesPage?: boolean; onChangePort: () => void } & ServerDownWays) {
  const t = serverTarget();
  const portPara = " Give the server a port of its own, and it starts on the new one.";
  const foot = (
    <>
      <button class="ghost-btn" onClick={() => props.onSettings()}>
        Settings…
      </button>
      <button class="ghost-btn server-retry" disabled={props.retrying} onClick={() => props.onRetry()}>
        {props.retrying ? "Trying again…" : "Retry"}
      </button>
      <Show when={isRemote(t)}>
        <button class="ok-btn" onClick={() => void useLocalServer()}>
          Use the server on this computer
        </button>
      </Show>
      <Show when={!isRemote(t) && props.blocked === "port_taken"}>
        <button class="ok-btn" onClick={() => props.onChangePort()}>
          Change the port
        </button>
      </Show>
    </>
  );
  return (
    <DialogFrame title="Server not connected" backdropClass="blurred server-down" foot={foot}>
      <Show
        when={props.refusesPage}
        fallback={<p>{`The Quarvel server (quarvel-server) is not reachable at ${wsUrl(t)}. Capture and decoding are unavailable.`}</p>}
      >
        <p class="server-refuses-origin">{`Something answers at ${addressText(t)}, but it refuses this page's connection. Capture and decoding are unavailable.`}</p>
        <p>
          A Quarvel server refuses a page whose origin it does not allow, and this page's origin is <code>{pageOrigin()}</code>. Start the server with{" "}
          <code>{`QUARVEL_ALLOWED_ORIGINS=${pageOrigin()}`}</code> in its environment (<code>localhost</code> and <code>127.0.0.1</code> are different origins),
          or open the page at an address the server allows. This window closes automatically once the server lets the page in.
        </p>
      </Show>
      <Show
        when={!props.refusesPage && isRemote(t)}
        fallback={
          <Show
            when={props.blocked}
            fallback={
              <Show
                when={inDesktop()}
                fallback={
                  <Show when={!props.refusesPage}>
                    <p>
                      Start <code>quarvel-server</code> on this computer; when it listens on another port, set that port in Settings ▸ Server. This window
                      closes automatically once the server is up.
                    </p>
                  </Show>
                }
              >
                <p>It should start with Quarvel. If this does not go away, restart Quarvel. This window closes automatically once the server is up.</p>
              </Show>
            }
          >
            <Show
              when={props.blocked === "port_taken"}
              fallback={
                <p>{`The server on port ${t.port} stopped answering, and so did each of the three started after it: Quarvel stopped each one and has stopped trying. Their crash records are kept in the server's logs folder. Retry starts it once more; if it stops answering again, restart Quarvel.`}</p>
              }
            >
              <p>{`Port ${t.port} is already taken by another application on this computer, so the server cannot listen on it.`}</p>
              <p>{portPara}</p>
            </Show>
          </Show>
        }
      >
        <p>
          That server is on another machine, so nothing here can start it: check it is running, that it was started with <code>--listen 0.0.0.0:4911</code> (it
          answers its own computer only otherwise), and that no firewall stands between the two. This closes on its own as soon as the server answers.
        </p>
      </Show>
    </DialogFrame>
  );
}

/** The server closed the page's connection because it did not present the connection secret. */
export function ServerRefusedDialog(props: { onSettings: () => void }) {
  const t = serverTarget();
  // The desktop program hands its page the secret of the server it runs: refused, this server keeps
  // another data folder's.
  const given = inDesktop() && !isRemote(t);
  const foot = (
    <button class="ok-btn" onClick={() => props.onSettings()}>
      Settings…
    </button>
  );
  return (
    <DialogFrame title="Server refused the connection" backdropClass="blurred server-refused" foot={foot}>
      <p>{`The Quarvel server at ${addressText(t)} refused this page: it did not present the server's connection secret. Capture and decoding are unavailable.`}</p>
      <Show
        when={given}
        fallback={
          <>
            <p>
              The server keeps its secret in the file <code>connection-secret</code> in its data folder: the folder <code>QUARVEL_DATA_DIR</code> names when the
              server was started with it, else <code>Morvane/Quarvel-v6</code> in its user's data folder (<code>~/.local/share</code> on Linux).
            </p>
            <p>Paste the file's content in Settings ▸ Server ▸ Connection secret. This page then connects again with it.</p>
          </>
        }
      >
        <p>
          Quarvel gave it the secret of its own data folder, so this server keeps another one: it was started by hand, with a data folder of its own. Stop it,
          or give Quarvel's server a port of its own in Settings ▸ Server.
        </p>
      </Show>
    </DialogFrame>
  );
}

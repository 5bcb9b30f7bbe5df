// The label and colour of a workspace's device state, as tabs and lists show it.
const LABELS: Record<string, [string, string]> = {
  offline: ["Offline", "--idle"],
  busy: ["Device busy (other tab)", "--warn"],
  idle: ["Ready", "--ok-hi"],
  booting: ["Device booting…", "--phase-config"],
  preparing: ["Preparing device…", "--phase-config"],
  recovering: ["Recovering USB connection", "--warn"],
  configuring: ["Configuring device…", "--phase-config"],
  purging: ["Flushing previous capture…", "--phase-config"],
  pretrigger: ["Pretrigger buffering", "--phase-armed"],
  waiting_trigger: ["Waiting for trigger…", "--phase-armed"],
  sampling: ["Triggered, collecting samples…", "--phase-sampling"],
  downloading: ["Downloading samples…", "--phase-download"],
  parsing: ["Parsing samples…", "--phase-parse"],
  aborting: ["Aborting…", "--warn-hi"],
  error: ["Error", "--err-hi"],
  done: ["Ready", "--ok-hi"],
};

/** The state's text and the custom property of its colour; unknown states show their own text. */
export function deviceStateLabel(state: string): { text: string; color: string } {
  const l = LABELS[state];
  return l ? { text: l[0], color: l[1] } : { text: state, color: "--idle" };
}

export const isDemoDevice = (deviceId: string) => !deviceId.startsWith("hw:");

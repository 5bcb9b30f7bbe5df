// What the crash dialog says, with and without an address to send the report to.
const ANONYMISED = "It is anonymised and holds no information about you: no name, no folder, no capture and no script.";

export function crashIntro(canSend: boolean): string {
  return canSend ? `Sending us the log below is what tells us it happened. ${ANONYMISED}` : `The log below tells what happened. ${ANONYMISED}`;
}

export function crashKeptText(logDir: string): string {
  const where = logDir ? `The crash record was kept in ${logDir}` : "The crash record was kept in the server's logs folder";
  return `This build has no address to send crash reports to, so nothing leaves this computer. ${where}; copy the log to pass it on.`;
}

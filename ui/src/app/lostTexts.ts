// What the root says of tabs whose workspaces closed on the server before they could be reopened.

export function lostMessage(names: string[]): string {
  const head = names.length === 1 ? "This workspace was closed before it could be reopened" : "These workspaces were closed before they could be reopened";
  return `${head} (another client closed it on the server):\n\n${names.map((n) => "• " + n).join("\n")}`;
}

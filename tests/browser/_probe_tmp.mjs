import path from "node:path";
import { openPage, startStack, stopStack, openDemo } from "./harness.mjs";
const own = await startStack(path.resolve("build/server/main/quarvel-server"));
try {
  for (const v of process.argv.slice(2)) {
    const { page } = await openPage(own.context, own.site.origin, own.port, [(v) => {
      localStorage.setItem("quarvel.settings.autosaveEnabled", "true");
      localStorage.setItem("quarvel.settings.autosaveIntervalMin", v);
      window.__sa = 0;
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (d) { if (typeof d === "string" && d.includes("set_autosave")) window.__sa++; return send.call(this, d); };
    }, v]);
    await page.waitForTimeout(4000);
    console.log(v, await page.evaluate(() => window.__sa), await page.evaluate(() => localStorage.getItem("quarvel.settings.autosaveIntervalMin")));
    await page.close();
  }
} finally { await stopStack(own); }

// The script library's version rule: whether installed version `a` is at
// least version `b`. Only the first two numbers count.

const NUMBER = /^[0-9]+$/;

function majorMinor(text: string): [number, number] | null {
  const parts = text.trim().split(".");
  const major = parts[0];
  const minor = parts.length > 1 ? parts[1] : "0";
  if (!NUMBER.test(major) || !NUMBER.test(minor)) return null;
  return [Number(major), Number(minor)];
}

export function versionAtLeast(a: string, b: string): boolean {
  if (a === b) return true;
  const x = majorMinor(a);
  const y = majorMinor(b);
  if (!x || !y) return false;
  return x[0] > y[0] || (x[0] === y[0] && x[1] >= y[1]);
}

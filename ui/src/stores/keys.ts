// Row keys: capture channels by index, generation rows above this base.
export const GENERATOR_KEY = 32768;

// The page's scripts that need no browser, under Node:
// - the worker's page host (web/page/worker.js) over a stand-in File: its
//   reads through the kept block give the bytes that plain reads of the
//   file give, at any offsets and lengths; the files it keeps, with a later
//   one of a path replacing the earlier, and its limit;
// - the ZIP (web/page/zip.js with the vendored fflate): every entry stored
//   under its path with the UTF-8 flag set, the bytes as given, no folders.
//
//   node web/tests/page_scripts_test.js
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const web = path.join(__dirname, "..");

// ---- the worker, in a context of its own with a stand-in browser ----

// A File of the given bytes that counts the reads made of it.
function standInFile(bytes) {
  const file = {
    size: bytes.length, reads: 0, bytesRead: 0,
    slice(start, end) {
      return { bytes: bytes.subarray(Math.max(0, start), Math.min(bytes.length, end)) };
    },
  };
  return file;
}

function loadWorker() {
  const posted = [];
  let pageHost = null;
  const context = {
    self: { postMessage: (m) => posted.push(m) },
    FileReaderSync: class {
      readAsArrayBuffer(blob) {
        const copy = new Uint8Array(blob.bytes.length);
        copy.set(blob.bytes);
        return copy.buffer;
      }
    },
    createD88Core: (options) => {
      pageHost = options.pageHost;
      return new Promise(() => {});
    },
    TextDecoder, Map, Uint8Array, Math, Date, String,
  };
  vm.createContext(context);
  vm.runInContext(fs.readFileSync(path.join(web, "page", "worker.js"), "utf8"), context,
                  { filename: "worker.js" });
  return { context, pageHost, posted };
}

// Deterministic bytes and choices.
function pseudoRandom(seed) {
  let x = seed >>> 0;
  return () => {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    return x / 4294967296;
  };
}

function bytesOf(length, seed) {
  const next = pseudoRandom(seed);
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; ++i) bytes[i] = Math.floor(next() * 256);
  return bytes;
}

function startRun(worker, file, keep) {
  worker.context.current = worker.context.newRun({ id: 1, file, keep });
  return worker.context.current;
}

test("reads through the kept block equal plain reads of the file", () => {
  const worker = loadWorker();
  const block = worker.context.READ_BLOCK;
  for (const size of [0, 1, 1000, block - 1, block, block + 1, 3 * block + 12345]) {
    const bytes = bytesOf(size, size + 7);
    const file = standInFile(bytes);
    startRun(worker, file, false);
    const next = pseudoRandom(size + 1);
    // In order as the core reads, then anywhere, of every length from none
    // to past a block, some running past the end.
    const reads = [];
    for (let at = 0; at < size; at += 131072) reads.push([at, 131072]);
    for (let i = 0; i < 400; ++i) {
      const offset = Math.floor(next() * (size + 10));
      const kind = next();
      const length = kind < 0.4 ? Math.floor(next() * 4096) : kind < 0.8 ? Math.floor(next() * 300000)
                                                                          : block + Math.floor(next() * block);
      reads.push([offset, length]);
    }
    reads.push([size, 10], [Math.max(0, size - 1), 2], [0, size + 5]);
    for (const [offset, length] of reads) {
      const view = new Uint8Array(length + 8).fill(0xEE);
      const got = worker.pageHost.readInput(offset, view.subarray(0, length));
      const plain = bytes.subarray(Math.min(offset, size), Math.min(offset + length, size));
      assert.strictEqual(got, plain.length, `size ${size}: read of ${length} at ${offset}`);
      assert.deepStrictEqual(view.subarray(0, got), plain, `size ${size}: bytes of ${length} at ${offset}`);
      assert.ok(view.subarray(length).every((b) => b === 0xEE), "a read wrote past its view");
    }
  }
});

test("the reads of the file come in blocks, never the whole file at once", () => {
  const worker = loadWorker();
  const block = worker.context.READ_BLOCK;
  const size = 8 * block;
  const file = standInFile(bytesOf(size, 3));
  let largest = 0, reads = 0;
  const slice = file.slice;
  file.slice = (start, end) => { ++reads; largest = Math.max(largest, end - start); return slice(start, end); };
  startRun(worker, file, false);
  const view = new Uint8Array(131072);
  for (let at = 0; at < size; at += view.length) worker.pageHost.readInput(at, view);
  assert.strictEqual(reads, 8);
  assert.strictEqual(largest, block);
  assert.strictEqual(worker.context.current.furthest, size);
});

test("the files kept: copies, the last of a path, none past the limit", () => {
  const worker = loadWorker();
  const run = startRun(worker, standInFile(new Uint8Array(0)), true);
  const first = new Uint8Array([1, 2, 3]);
  assert.strictEqual(worker.pageHost.fileWritten("000/A.TXT", first), 0);
  first[0] = 9;  // the core's memory changes after the call
  assert.deepStrictEqual(Array.from(run.files.get("000/A.TXT")), [1, 2, 3]);
  assert.strictEqual(worker.pageHost.fileWritten("000/B.TXT", new Uint8Array([4])), 0);
  assert.strictEqual(worker.pageHost.fileWritten("000/A.TXT", new Uint8Array([5, 6])), 0);
  assert.deepStrictEqual(Array.from(run.files.keys()), ["000/A.TXT", "000/B.TXT"]);
  assert.deepStrictEqual(Array.from(run.files.get("000/A.TXT")), [5, 6]);
  assert.strictEqual(run.kept, 3);

  worker.context.KEEP_LIMIT = 10;
  assert.strictEqual(worker.pageHost.fileWritten("000/C.TXT", new Uint8Array(7)), 0);
  assert.strictEqual(run.refused, false);
  assert.strictEqual(worker.pageHost.fileWritten("000/D.TXT", new Uint8Array(1)), 0);
  assert.strictEqual(run.refused, true);
  assert.strictEqual(run.files.size, 0);
  assert.strictEqual(worker.pageHost.fileWritten("000/E.TXT", new Uint8Array(1)), 0);
  assert.strictEqual(run.files.size, 0);

  const listing = startRun(worker, standInFile(new Uint8Array(0)), false);
  assert.strictEqual(worker.pageHost.fileWritten("000/A.TXT", new Uint8Array(1)), 0);
  assert.strictEqual(listing.files.size, 0);
});

// ---- the ZIP ----

const fflate = require(path.join(web, "vendor", "fflate", "fflate.min.js"));
const d88ZipChunks = require(path.join(web, "page", "zip.js"));

function concat(chunks) {
  const total = chunks.reduce((n, c) => n + c.length, 0);
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) { out.set(c, at); at += c.length; }
  return out;
}

// The ZIP's entries read from its central directory and local headers.
function readZip(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = bytes.length - 22;
  while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) --end;
  assert.ok(end >= 0, "no end of central directory");
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const entries = [];
  for (let i = 0; i < count; ++i) {
    assert.strictEqual(view.getUint32(at, true), 0x02014b50);
    const flags = view.getUint16(at + 8, true), method = view.getUint16(at + 10, true);
    const size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true), extra = view.getUint16(at + 30, true);
    const comment = view.getUint16(at + 32, true), local = view.getUint32(at + 42, true);
    const name = Buffer.from(bytes.subarray(at + 46, at + 46 + nameLength)).toString("utf8");
    assert.strictEqual(view.getUint32(local, true), 0x04034b50);
    const localFlags = view.getUint16(local + 6, true);
    const dataAt = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    entries.push({ name, flags, localFlags, method, data: bytes.subarray(dataAt, dataAt + size) });
    at += 46 + nameLength + extra + comment;
  }
  return entries;
}

test("the ZIP stores every file under its path with the UTF-8 flag, the bytes as given", () => {
  const files = [
    ["000/README.TXT", bytesOf(1024, 1)],
    ["000/日本語.TXT", bytesOf(2048, 2)],
    ["001/PK\u0003\u0004.BIN", new Uint8Array([0x50, 0x4b, 0x03, 0x04, 0, 0, 0, 0])],
    ["A.TXT", new Uint8Array(0)],
  ];
  // A file whose bytes look like a local header stays as it is.
  const header = new Uint8Array(30 + 5);
  header.set([0x50, 0x4b, 0x03, 0x04]);
  header[26] = 5;
  files.push(["HEAD.BIN", header]);
  const copies = files.map(([name, data]) => [name, Uint8Array.from(data)]);
  const zip = concat(d88ZipChunks(fflate, files.map(([name, data]) => [name, data.buffer])));
  const entries = readZip(zip);
  assert.deepStrictEqual(entries.map((e) => e.name), copies.map(([name]) => name));
  entries.forEach((entry, i) => {
    assert.ok(entry.flags & 0x0800, entry.name + ": no UTF-8 flag in the central directory");
    assert.ok(entry.localFlags & 0x0800, entry.name + ": no UTF-8 flag in the local header");
    assert.strictEqual(entry.method, 0, entry.name + ": not stored");
    assert.deepStrictEqual(entry.data, copies[i][1], entry.name + ": bytes differ");
  });
  assert.ok(!entries.some((e) => e.name.endsWith("/")), "an entry for a folder");
});

test("an empty list makes an empty ZIP", () => {
  const zip = concat(d88ZipChunks(fflate, []));
  assert.strictEqual(zip.length, 22);
  assert.deepStrictEqual(readZip(zip), []);
});

#!/usr/bin/env node
// Runs the page's core (d88core.js) once under Node, with the page's host
// as the page's worker gives it: the D88 file read in place at positions
// (fs.readSync, as FileReaderSync on a slice in the browser), each file
// kept in memory (a Map by path, a later file of a path replacing the
// earlier), the standard streams gathered. Prints the exit status, the
// files and their bytes, and exits with the status.
//
//   node bench/page_host_run.js d88core.js FILE [ARGS...]
//
// runs the tool as `d88unpack FILE ARGS...` would. With PAGE_HOST_OUT=DIR
// the files kept are written below DIR afterwards (outside the run), and
// standard output and error into DIR/../page-stdout and DIR/../page-stderr,
// so that they can be compared with the native tool's. With
// PAGE_HOST_TIMES=1 it says on standard error where the time went: loading
// the core, the run, and the part of the run spent copying files out.
'use strict';

const fs = require('fs');
const path = require('path');

async function main() {
  const [corePath, file, ...args] = process.argv.slice(2);
  if (!corePath || !file) {
    process.stderr.write('usage: node page_host_run.js d88core.js FILE [ARGS...]\n');
    return 2;
  }
  const started = performance.now();
  const createD88Core = require(path.resolve(corePath));
  const input = fs.openSync(file, 'r');
  const inputLength = fs.fstatSync(input).size;
  const files = new Map();
  const streams = { 1: [], 2: [] };
  let mapLines = 0;
  let copying = 0;

  const core = await createD88Core({
    pageHost: {
      inputLength() {
        return inputLength;
      },
      readInput(offset, view) {
        let done = 0;
        while (done < view.length) {
          const got = fs.readSync(input, view, done, view.length - done, offset + done);
          if (got === 0) break;
          done += got;
        }
        return done;
      },
      output(stream, bytes) {
        streams[stream === 2 ? 2 : 1].push(Buffer.from(bytes));
      },
      mapLine() {
        ++mapLines;
      },
      fileWritten(name, bytes) {
        const from = performance.now();
        files.set(name, Uint8Array.prototype.slice.call(bytes));
        copying += performance.now() - from;
        return 0;
      },
    },
  });
  const loaded = performance.now();
  const status = core.run(['d88unpack', file, ...args]);
  const ran = performance.now();
  fs.closeSync(input);
  if (process.env.PAGE_HOST_TIMES === '1') {
    const ms = (t) => t.toFixed(1);
    process.stderr.write(`page_host_run: Node's start to here ${ms(started)} ms, loading the core ${ms(loaded - started)} ms, ` +
      `the run ${ms(ran - loaded)} ms, of which copying files ${ms(copying)} ms\n`);
  }

  let bytes = 0;
  for (const content of files.values()) bytes += content.length;
  process.stdout.write(`status ${status}, ${files.size} files, ${bytes} bytes, ${mapLines} map lines\n`);

  const out = process.env.PAGE_HOST_OUT;
  if (out) {
    for (const [name, content] of files) {
      const target = path.join(out, name);
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.writeFileSync(target, content);
    }
    fs.writeFileSync(path.join(out, '..', 'page-stdout'), Buffer.concat(streams[1]));
    fs.writeFileSync(path.join(out, '..', 'page-stderr'), Buffer.concat(streams[2]));
  }
  return status;
}

main().then(
  (status) => {
    process.exitCode = status;
  },
  (error) => {
    process.stderr.write(`page_host_run: ${error && error.stack ? error.stack : error}\n`);
    process.exitCode = 70;
  },
);

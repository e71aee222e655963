// The page's worker: runs the core (createD88Core, defined just before this
// code in the same function of d88unpack-web.js) on the file that the page
// sends, and sends back what the run said and, when asked, the files it
// wrote.
//
// page -> worker {type: "run", id, file, args, keep}
// worker -> page {type: "progress", id, done, total}
//                {type: "done", id, status, lines, errors, maps, files, refused}
//                (status null and error set when the core itself failed)

// The most file bytes kept for the page in one run; past it the files are
// dropped (refused: true). The page checks the disk map's file_bytes
// against the same figure before it asks.
var KEEP_LIMIT = 512 * 1024 * 1024;
var PROGRESS_EVERY_MS = 100;
var READ_BLOCK = 1024 * 1024;

var current = null;  // the run under way
var reader = new FileReaderSync();
var decoder = new TextDecoder("utf-8");

function newRun(message) {
  return {
    id: message.id,
    file: message.file,
    keep: !!message.keep,
    furthest: 0,
    block: null,
    lastProgress: 0,
    out: [],
    errors: [],
    maps: [],
    files: new Map(),
    kept: 0,
    refused: false
  };
}

function postProgress(run, force) {
  var now = Date.now();
  if (!force && now - run.lastProgress < PROGRESS_EVERY_MS) return;
  run.lastProgress = now;
  self.postMessage({ type: "progress", id: run.id, done: run.furthest, total: run.file.size });
}

function readFile(file, start, end) {
  return new Uint8Array(reader.readAsArrayBuffer(file.slice(start, end)));
}

var pageHost = {
  inputLength: function () {
    return current ? current.file.size : -1;
  },
  // Reads the bytes at offset in place, through one block of the file
  // kept from the read before: the core reads in pieces much smaller than a
  // block, and each read of the browser's file costs far more than a copy.
  // At most one block of the file is held at a time; a read of a block or
  // more goes straight into the view.
  readInput: function (offset, view) {
    var run = current;
    var size = run.file.size;
    var want = Math.max(0, Math.min(view.length, size - offset));
    var got = 0;
    while (got < want) {
      var at = offset + got;
      var block = run.block;
      if (block === null || at < block.start || at >= block.start + block.bytes.length) {
        if (want - got >= READ_BLOCK) {
          // A read of a block or more goes straight into the core's memory.
          var direct = readFile(run.file, at, offset + want);
          view.set(direct, got);
          got += direct.length;
          break;
        }
        block = run.block = { start: at, bytes: readFile(run.file, at, Math.min(at + READ_BLOCK, size)) };
        if (block.bytes.length === 0) break;
      }
      var from = at - block.start;
      var n = Math.min(want - got, block.bytes.length - from);
      if (n <= 0) break;
      view.set(block.bytes.subarray(from, from + n), got);
      got += n;
    }
    if (offset + got > run.furthest) {
      run.furthest = offset + got;
      postProgress(run, false);
    }
    return got;
  },
  output: function (stream, bytes) {
    var text = decoder.decode(bytes);
    if (stream === 1) current.out.push(text);
    else current.errors.push(text);
  },
  mapLine: function (text) {
    current.maps.push(text);
  },
  // Always 0: the run goes on as written whether or not the page keeps
  // the file, so that its listing and status are the run's own.
  fileWritten: function (path, bytes) {
    var run = current;
    if (!run.keep || run.refused) return 0;
    var earlier = run.files.get(path);
    var kept = run.kept - (earlier ? earlier.length : 0) + bytes.length;
    if (kept > KEEP_LIMIT) {
      run.refused = true;
      run.files.clear();
      run.kept = 0;
      return 0;
    }
    // A later file of the same path replaces the earlier: what stays is
    // what a run into folders leaves.
    run.files.set(path, bytes.slice());
    run.kept = kept;
    return 0;
  }
};

var corePromise = createD88Core({ pageHost: pageHost });

function runOne(core, message) {
  current = newRun(message);
  var run = current;
  var status = null, error = null;
  try {
    status = core.run(message.args);
  } catch (e) {
    error = String(e && e.message ? e.message : e);
  }
  current = null;
  postProgress(run, true);
  var lines = run.out.join("").split("\n").filter(function (line) { return line !== ""; });
  var files = null, transfer = [];
  if (run.keep && !run.refused) {
    files = [];
    run.files.forEach(function (bytes, path) {
      files.push([path, bytes.buffer]);
      transfer.push(bytes.buffer);
    });
  }
  var done = {
    type: "done", id: run.id, status: status, lines: lines, errors: run.errors.join(""),
    maps: run.maps, files: files, refused: run.refused
  };
  if (error !== null) done.error = error;
  self.postMessage(done, transfer);
}

self.onmessage = function (event) {
  var message = event.data;
  if (!message || message.type !== "run") return;
  // Runs one after another, in the order they were asked for.
  corePromise.then(function (core) { runOne(core, message); }, function (e) {
    self.postMessage({ type: "done", id: message.id, status: null, error: String(e), lines: [], errors: "",
                       maps: [], files: null, refused: false });
  });
};

// The page: opens a D88 file, has the worker run the tool's core on it, and
// shows what the core said (its --json lines and its disk map lines). No
// rule of the format, the directory or the names is here: every name,
// number and message comes from the core. Every text from the file is set
// with textContent, never as HTML.
(function () {
  "use strict";

  // The most file bytes the page asks the worker to keep for one ZIP (the
  // worker holds to the same figure).
  var KEEP_LIMIT = 512 * 1024 * 1024;

  var words = pickWords();
  var html = document.documentElement;
  var el = {
    fileInput: document.getElementById("file-input"),
    dropZone: document.getElementById("drop-zone"),
    oneFolder: document.getElementById("one-folder"),
    progress: document.getElementById("progress"),
    working: document.getElementById("working"),
    workingText: document.getElementById("working-text"),
    message: document.getElementById("message"),
    result: document.getElementById("result"),
    fileName: document.getElementById("file-name"),
    summary: document.getElementById("summary"),
    fileProblems: document.getElementById("file-problems"),
    saveZip: document.getElementById("save-zip"),
    images: document.getElementById("images")
  };

  // ---- words ----

  function pickWords() {
    var languages = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || "en"];
    var first = String(languages[0] || "en").toLowerCase();
    var lang = first === "ja" || first.indexOf("ja-") === 0 ? "ja" : "en";
    document.documentElement.lang = lang;
    return D88_PAGE_STRINGS[lang];
  }

  function say(key, values) {
    var text = words[key] !== undefined ? words[key] : D88_PAGE_STRINGS.en[key];
    if (values) {
      text = text.replace(/\{(\w+)\}/g, function (all, name) {
        return values[name] !== undefined ? String(values[name]) : all;
      });
    }
    return text;
  }

  function applyWords() {
    document.title = say("title");
    var nodes = document.querySelectorAll("[data-text]");
    for (var i = 0; i < nodes.length; ++i) nodes[i].textContent = say(nodes[i].getAttribute("data-text"));
  }

  function sizeText(n) {
    return n >= 1048576 ? say("megabytes", { n: (n / 1048576).toFixed(1) }) : say("bytes", { n: n });
  }

  // ---- small DOM helpers: text only ----

  function make(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
  }

  function three(n) {
    return ("00" + n).slice(-3);
  }

  // ---- the worker ----

  var workerUrl = null;
  var worker = null;
  var workerBusy = 0;
  var nextId = 1;
  var waiting = new Map();  // id -> {resolve, onProgress}

  function startWorker() {
    if (workerUrl === null) {
      // The worker's code and the core are one function of d88unpack-web.js;
      // a blob: URL of its source starts the worker, also from file://.
      workerUrl = URL.createObjectURL(new Blob(["(" + d88WorkerMain.toString() + ")()"], { type: "text/javascript" }));
    }
    worker = new Worker(workerUrl);
    workerBusy = 0;
    worker.onmessage = function (event) {
      var m = event.data;
      var job = waiting.get(m.id);
      if (!job) return;  // a run of a file that was replaced
      if (m.type === "progress") {
        if (job.onProgress) job.onProgress(m.done, m.total);
      } else if (m.type === "done") {
        waiting.delete(m.id);
        --workerBusy;
        job.resolve(m);
        // A core that failed is not trusted with another run: the next run
        // starts a new worker.
        if (m.status === null) failAll(m.error);
      }
    };
    worker.onerror = function (event) {
      event.preventDefault();
      failAll(event.message || "worker error");
    };
  }

  function failAll(error) {
    var jobs = Array.from(waiting.entries());
    waiting.clear();
    if (worker) worker.terminate();
    worker = null;
    jobs.forEach(function (entry) {
      entry[1].resolve({ type: "done", id: entry[0], status: null, error: error, lines: [], errors: "", maps: [], files: null });
    });
  }

  // Drops every run under way (their answers are ignored from now on) and,
  // when the worker is busy, the worker with them, so that a new file does
  // not wait behind an old one.
  function dropRuns() {
    waiting.clear();
    if (worker && workerBusy > 0) {
      worker.terminate();
      worker = null;
    }
  }

  function runCore(file, args, keep, onProgress) {
    var id = nextId++;
    return new Promise(function (resolve) {
      try {
        if (!worker) startWorker();
        worker.postMessage({ type: "run", id: id, file: file, args: ["d88unpack"].concat(args), keep: keep });
      } catch (e) {
        // No worker could be started (a browser that refuses blob: workers).
        worker = null;
        resolve({ type: "done", id: id, status: null, error: String(e && e.message ? e.message : e),
                  lines: [], errors: "", maps: [], files: null });
        return;
      }
      waiting.set(id, { resolve: resolve, onProgress: onProgress });
      ++workerBusy;
    });
  }

  // ---- the state of the page ----

  // The file shown: {file, listings: {plain, oneFolder}, asked: the same
  // keys once their run is asked for, imageFiles: Map image -> promise of
  // its files}.
  var opened = null;

  function setState(state) {
    html.setAttribute("data-state", state);
  }

  function showProgress(done, total) {
    el.working.hidden = false;
    el.progress.hidden = false;
    el.workingText.hidden = false;
    if (total > 0) {
      el.progress.max = total;
      el.progress.value = Math.min(done, total);
    } else {
      el.progress.removeAttribute("value");
    }
  }

  function hideProgress() {
    el.working.hidden = true;
    el.progress.hidden = true;
    el.workingText.hidden = true;
    el.progress.removeAttribute("value");
  }

  function setMessage(text) {
    el.message.textContent = text || "";
  }

  // The core's command line for the file: the JSON listing with names as
  // --utf8 gives them, the options given, the file's name after "--" (a
  // name may start with "-"), and -d for all images in one folder.
  function coreArgs(file, options, oneFolder) {
    var args = ["--json", "--utf8"].concat(options, ["--", file.name]);
    if (oneFolder) args.push("-d");
    return args;
  }


  function openFile(file) {
    dropRuns();
    opened = { file: file, listings: {}, asked: {}, imageFiles: new Map() };
    clear(el.images);
    clear(el.fileProblems);
    el.result.hidden = true;
    setMessage("");
    showListing();
  }

  // Shows the listing of the opened file in the mode the checkbox says,
  // running the core for it once per mode.
  function showListing() {
    var here = opened;
    if (!here) return;
    var oneFolder = el.oneFolder.checked;
    var key = oneFolder ? "oneFolder" : "plain";
    if (here.listings[key]) {
      render(here, here.listings[key]);
      return;
    }
    if (here.asked[key]) return;  // under way: its answer shows it
    here.asked[key] = true;
    setState("working");
    setMessage("");
    el.workingText.textContent = say("working");
    showProgress(0, here.file.size);
    var started = performance.now();
    runCore(here.file, coreArgs(here.file, ["--list"], oneFolder), false, function (done, total) {
      if (opened === here) showProgress(done, total);
    }).then(function (answer) {
      if (opened !== here) return;
      hideProgress();
      if (answer.status === null) {
        here.asked[key] = false;
        fail(answer.error);
        return;
      }
      var listing = parseListing(answer);
      here.listings[key] = listing;
      if (el.oneFolder.checked !== oneFolder) {
        showListing();
        return;
      }
      render(here, listing);
      // The time from the file chosen (or the box ticked) to the table
      // built, for the page's tests and benchmarks.
      el.result.setAttribute("data-millis", String(Math.round(performance.now() - started)));
    });
  }

  function fail(error) {
    hideProgress();
    setState("error");
    setMessage(say("failed", { error: error }));
  }

  // The core's lines, sorted into images with their entries, the summary
  // and the disk maps.
  function parseListing(answer) {
    var images = [], byNumber = new Map(), summary = null, maps = new Map();
    answer.lines.forEach(function (text) {
      var o = JSON.parse(text);
      if (o.summary) {
        summary = o.summary;
      } else if (o.entry !== undefined) {
        var image = byNumber.get(o.image);
        if (image) image.entries.push(o);
      } else if (o.image !== undefined) {
        var added = { info: o, entries: [] };
        images.push(added);
        byNumber.set(o.image, added);
      }
    });
    answer.maps.forEach(function (text) {
      var m = JSON.parse(text);
      maps.set(m.image, m);
    });
    var fileBytes = 0;
    maps.forEach(function (m) { fileBytes += m.file_bytes; });
    return { images: images, summary: summary, maps: maps, fileBytes: fileBytes, status: answer.status, errors: answer.errors };
  }

  // ---- rendering ----

  function render(here, listing) {
    clear(el.images);
    clear(el.fileProblems);
    setMessage("");
    var s = listing.summary;
    el.fileName.textContent = here.file.name;
    var fields = { images: s ? s.images : 0, entries: s ? s.entries : 0, written: s ? s.written : 0,
                   problems: s ? s.problems : 0, status: s ? s.status : listing.status };
    Object.keys(fields).forEach(function (name) {
      el.summary.querySelector('[data-field="' + name + '"]').textContent = String(fields[name]);
    });
    var fileMessages = s ? s.file_problems.map(function (p) { return p.message; }) : [];
    if (listing.images.length === 0) {
      // No table to show: the tool's message says why.
      setMessage(fileMessages.join("\n"));
    } else {
      fileMessages.forEach(function (text) { el.fileProblems.appendChild(make("li", null, text)); });
    }
    el.saveZip.disabled = !s || s.written === 0;
    var fragment = document.createDocumentFragment();
    listing.images.forEach(function (image) {
      fragment.appendChild(renderImage(here, listing, image));
    });
    el.images.appendChild(fragment);
    el.result.hidden = false;
    setState("done");
  }

  // A name as the core gives it: decoded, or its bytes in hexadecimal where
  // it does not decode (name null).
  function setName(node, text, bytesHex) {
    if (text !== null && text !== undefined) {
      node.textContent = text;
    } else {
      node.textContent = bytesHex;
      node.classList.add("undecoded");
      node.title = say("undecoded");
    }
  }

  function entryLabel(entry) {
    return entry.name !== null ? entry.name : entry.name_bytes;
  }

  function fileColour(slot) {
    return "hsl(" + Math.round((slot * 137.508) % 360) + ", 65%, 55%)";
  }

  function renderImage(here, listing, image) {
    var info = image.info;
    var section = make("section", "image");
    section.setAttribute("data-image", String(info.image));

    var heading = make("h3", "image-heading");
    heading.appendChild(make("span", "image-number", say("image", { n: three(info.image) })));
    heading.appendChild(document.createTextNode(" "));
    var diskName = make("span", "disk-name");
    setName(diskName, info.disk_name, info.disk_name_bytes);
    heading.appendChild(diskName);
    section.appendChild(heading);

    var facts = make("dl", "image-facts");
    facts.appendChild(make("dt", null, say("folder")));
    var folderCell = make("dd");
    var folder = make("span", "folder", info.folder === null ? "" : info.folder);
    folderCell.appendChild(folder);
    if (info.folder === null) folderCell.appendChild(make("span", "note", say("noFolder")));
    facts.appendChild(folderCell);
    facts.appendChild(make("dt", null, say("directory")));
    var directoryCell = make("dd");
    directoryCell.appendChild(make("span", "directory", info.directory));
    directoryCell.appendChild(document.createTextNode(" "));
    directoryCell.appendChild(make("span", "note", say("directory." + info.directory) + " · " +
                                   say("entriesRead", { n: info.entries_read })));
    facts.appendChild(directoryCell);
    section.appendChild(facts);

    var problems = make("ul", "image-problems");
    info.problems.forEach(function (p) { problems.appendChild(make("li", null, p.message)); });
    section.appendChild(problems);

    var map = listing.maps.get(info.image);
    var mapView = map ? makeMapView(info.image, map, image.entries) : null;

    if (image.entries.length > 0) {
      section.appendChild(make("p", "hint", say("pickHint")));
      section.appendChild(renderEntries(here, image, mapView));
    }
    if (mapView) section.appendChild(mapView.details);
    return section;
  }

  function renderEntries(here, image, mapView) {
    var table = make("table", "entries");
    var head = make("thead");
    var headRow = make("tr");
    ["colName", "colTrack", "colSector", "colSize", "colClustersRead", "colProblems", "colSave"].forEach(function (key) {
      var th = make("th", null, say(key));
      th.scope = "col";
      headRow.appendChild(th);
    });
    head.appendChild(headRow);
    table.appendChild(head);
    var body = make("tbody");
    image.entries.forEach(function (entry) {
      var row = make("tr");
      row.setAttribute("data-entry", String(entry.entry));
      var nameCell = make("td", "name");
      var pick = make("button", "pick");
      pick.type = "button";
      pick.setAttribute("aria-pressed", "false");
      var swatch = make("span", "swatch");
      swatch.setAttribute("aria-hidden", "true");
      swatch.style.backgroundColor = fileColour(entry.entry);
      var label = make("span", "label");
      setName(label, entry.name, entry.name_bytes);
      if (entry.name === null) nameCell.classList.add("undecoded");
      pick.appendChild(label);
      nameCell.appendChild(swatch);
      nameCell.appendChild(pick);
      row.appendChild(nameCell);
      row.appendChild(make("td", "track", entry.track));
      row.appendChild(make("td", "sector", entry.sector));
      row.appendChild(make("td", "size", entry.size));
      row.appendChild(make("td", "clusters-read", entry.clusters_read));
      var problemCell = make("td", "problems-cell");
      var list = make("ul", "problems");
      entry.problems.forEach(function (p) { list.appendChild(make("li", null, p.message)); });
      problemCell.appendChild(list);
      row.appendChild(problemCell);
      var saveCell = make("td", "save");
      var save = make("button", "save-file", say("saveFile"));
      save.type = "button";
      save.setAttribute("aria-label", say("saveFileLabel", { name: entryLabel(entry) }));
      save.disabled = !entry.written || entry.path === null;
      save.addEventListener("click", function () { saveOne(here, image.info.image, entry, save); });
      saveCell.appendChild(save);
      row.appendChild(saveCell);
      pick.addEventListener("click", function () {
        var on = pick.getAttribute("aria-pressed") !== "true";
        var pressed = body.querySelectorAll('button.pick[aria-pressed="true"]');
        for (var i = 0; i < pressed.length; ++i) pressed[i].setAttribute("aria-pressed", "false");
        var chosen = body.querySelectorAll("tr.chosen");
        for (var j = 0; j < chosen.length; ++j) chosen[j].classList.remove("chosen");
        pick.setAttribute("aria-pressed", on ? "true" : "false");
        if (on) row.classList.add("chosen");
        if (mapView) {
          mapView.light(on ? entry.entry : null);
          if (on) mapView.details.open = true;
        }
      });
      body.appendChild(row);
    });
    table.appendChild(body);
    return table;
  }

  // ---- the disk map ----

  var STATES = ["directory", "owned", "free", "shared", "missing", "unread"];

  // The map of one image, drawn the first time it is opened: rows are the
  // tracks and columns the sectors, as the cells' own numbers say.
  function makeMapView(imageNumber, map, entries) {
    var names = new Map();
    entries.forEach(function (e) { names.set(e.entry, entryLabel(e)); });
    var details = make("details", "map-details");
    details.appendChild(make("summary", null, say("map")));
    var view = { details: details, grid: null, lit: null };
    var info = make("p", "map-info", say("mapInfoIdle"));
    info.setAttribute("aria-live", "polite");

    view.light = function (slot) {
      view.lit = slot;
      if (view.grid) applyLight(view.grid, slot);
    };

    details.addEventListener("toggle", function () {
      if (!details.open || view.grid) return;
      view.grid = drawMap(imageNumber, map, names, info);
      details.appendChild(makeLegend());
      details.appendChild(view.grid);
      details.appendChild(info);
      applyLight(view.grid, view.lit);
    });
    return view;
  }

  function applyLight(grid, slot) {
    var cells = grid.querySelectorAll("[data-cluster]");
    grid.classList.toggle("lighting", slot !== null);
    for (var i = 0; i < cells.length; ++i) {
      var owners = cells[i].d88Owners;
      cells[i].classList.toggle("lit", slot !== null && owners.indexOf(slot) >= 0);
    }
  }

  function makeLegend() {
    var legend = make("ul", "map-legend");
    STATES.forEach(function (state) {
      var item = make("li");
      var sample = make("span", "cell");
      sample.setAttribute("data-state", state);
      sample.setAttribute("aria-hidden", "true");
      if (state === "owned") sample.style.backgroundColor = fileColour(0);
      item.appendChild(sample);
      item.appendChild(make("span", null, say("state." + state)));
      legend.appendChild(item);
    });
    return legend;
  }

  function cellText(cell, names) {
    var text = say("mapInfo", { cluster: cell[0], track: cell[1], sector: cell[2], state: say("state." + cell[3]) });
    if (cell[4].length > 0) {
      text += " · " + say("mapFiles", { files: cell[4].map(function (slot) {
        return names.has(slot) ? names.get(slot) : String(slot);
      }).join(", ") });
    }
    return text;
  }

  function drawMap(imageNumber, map, names, info) {
    var grid = make("div", "disk-map");
    grid.setAttribute("data-image", String(imageNumber));
    grid.setAttribute("role", "grid");
    grid.setAttribute("aria-label", say("mapLabel", { n: three(imageNumber) }));
    var columns = 1;
    map.cells.forEach(function (cell) { if (cell[2] > columns) columns = cell[2]; });
    grid.style.setProperty("--sectors", String(columns));

    var cells = [];     // in cluster order
    var rows = [];      // [{track, cells: []}] in the order met
    var rowOf = new Map();
    map.cells.forEach(function (cell) {
      var row = rowOf.get(cell[1]);
      if (!row) {
        row = { track: cell[1], node: make("div", "map-row"), cells: [] };
        row.node.setAttribute("role", "row");
        var header = make("span", "track-number", cell[1]);
        header.setAttribute("role", "rowheader");
        header.setAttribute("aria-label", say("trackLabel", { n: cell[1] }));
        row.node.appendChild(header);
        rowOf.set(cell[1], row);
        rows.push(row);
      }
      var node = make("span", "cell");
      node.setAttribute("role", "gridcell");
      node.setAttribute("data-cluster", String(cell[0]));
      node.setAttribute("data-state", cell[3]);
      node.setAttribute("tabindex", cells.length === 0 ? "0" : "-1");
      node.setAttribute("aria-label", cellText(cell, names));
      node.style.gridColumn = String(cell[2] + 1);
      if (cell[3] === "owned" && cell[4].length > 0) node.style.backgroundColor = fileColour(cell[4][0]);
      node.d88Owners = cell[4];
      node.d88Cell = cell;
      node.d88Index = cells.length;
      node.d88Row = rows.length - 1;
      row.cells.push(node);
      row.node.appendChild(node);
      cells.push(node);
    });
    rows.forEach(function (row) { grid.appendChild(row.node); });
    // Long disks wrap their tracks into blocks of at most 42 rows side by
    // side, so that a map of 164 tracks stays on a screen or two.
    var blocks = Math.ceil(rows.length / 42);
    grid.style.setProperty("--rows", String(Math.max(1, Math.ceil(rows.length / Math.max(1, blocks)))));

    function tell(node) {
      info.textContent = cellText(node.d88Cell, names);
    }
    function moveTo(node) {
      if (!node) return;
      var current = grid.querySelector('[tabindex="0"]');
      if (current) current.setAttribute("tabindex", "-1");
      node.setAttribute("tabindex", "0");
      node.focus();
    }
    // The cell of the row above or below nearest to the same sector.
    function besideInRow(rowIndex, node) {
      var row = rows[rowIndex];
      if (!row) return null;
      var sector = node.d88Cell[2], best = null;
      row.cells.forEach(function (c) {
        if (best === null || Math.abs(c.d88Cell[2] - sector) < Math.abs(best.d88Cell[2] - sector)) best = c;
      });
      return best;
    }
    grid.addEventListener("mouseover", function (event) {
      var node = event.target.closest ? event.target.closest("[data-cluster]") : null;
      if (node) tell(node);
    });
    grid.addEventListener("focusin", function (event) {
      if (event.target.hasAttribute("data-cluster")) tell(event.target);
    });
    grid.addEventListener("keydown", function (event) {
      var node = event.target;
      if (!node.hasAttribute || !node.hasAttribute("data-cluster")) return;
      var next = null;
      switch (event.key) {
        case "ArrowRight": next = cells[node.d88Index + 1]; break;
        case "ArrowLeft": next = cells[node.d88Index - 1]; break;
        case "ArrowDown": next = besideInRow(node.d88Row + 1, node); break;
        case "ArrowUp": next = besideInRow(node.d88Row - 1, node); break;
        case "Home": next = cells[0]; break;
        case "End": next = cells[cells.length - 1]; break;
        default: return;
      }
      event.preventDefault();
      moveTo(next);
    });
    return grid;
  }

  // ---- saving ----

  function download(bytesOrBlob, name, type) {
    var blob = bytesOrBlob instanceof Blob ? bytesOrBlob : new Blob([bytesOrBlob], { type: type || "application/octet-stream" });
    var url = URL.createObjectURL(blob);
    var a = document.createElement("a");
    a.href = url;
    a.download = name;
    a.hidden = true;
    document.body.appendChild(a);
    a.click();
    document.body.removeChild(a);
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
  }

  function baseName(path) {
    var slash = path.lastIndexOf("/");
    return slash < 0 ? path : path.slice(slash + 1);
  }

  // The files of one image, from a run of that image alone (an image's
  // files always fit: 48 entries of at most 820 clusters).
  function imageFiles(here, imageNumber) {
    var known = here.imageFiles.get(imageNumber);
    if (known) return known;
    var asked = runCore(here.file, coreArgs(here.file, ["--image", String(imageNumber)], false), true, null)
      .then(function (answer) {
        if (answer.status === null) throw new Error(answer.error);
        var paths = new Map();
        answer.lines.forEach(function (text) {
          var o = JSON.parse(text);
          if (o.entry !== undefined && o.image === imageNumber && o.path !== null) paths.set(o.entry, o.path);
        });
        return { paths: paths, files: new Map(answer.files || []) };
      });
    asked.catch(function () { here.imageFiles.delete(imageNumber); });
    here.imageFiles.set(imageNumber, asked);
    return asked;
  }

  function saveOne(here, imageNumber, entry, button) {
    button.disabled = true;
    imageFiles(here, imageNumber).then(function (got) {
      button.disabled = false;
      if (opened !== here) return;
      var path = got.paths.get(entry.entry);
      var buffer = path !== undefined ? got.files.get(path) : undefined;
      if (buffer === undefined) return;
      download(new Uint8Array(buffer), baseName(path));
    }, function (e) {
      button.disabled = false;
      if (opened === here) fail(String(e && e.message ? e.message : e));
    });
  }

  function zipName(fileName) {
    var dot = fileName.lastIndexOf(".");
    var stem = dot > 0 ? fileName.slice(0, dot) : fileName;
    return (stem || "d88unpack") + ".zip";
  }

  function saveZip() {
    var here = opened;
    if (!here) return;
    var oneFolder = el.oneFolder.checked;
    var listing = here.listings[oneFolder ? "oneFolder" : "plain"];
    if (!listing) return;
    if (listing.fileBytes > KEEP_LIMIT) {
      setMessage(say("zipRefused", { size: sizeText(listing.fileBytes), limit: sizeText(KEEP_LIMIT) }));
      return;
    }
    var args = coreArgs(here.file, [], oneFolder);
    el.saveZip.disabled = true;
    setState("working");
    setMessage("");
    el.workingText.textContent = say("zipWorking");
    showProgress(0, here.file.size);
    runCore(here.file, args, true, function (done, total) {
      if (opened === here) showProgress(done, total);
    }).then(function (answer) {
      if (opened !== here) return;
      hideProgress();
      el.saveZip.disabled = false;
      if (answer.status === null) {
        fail(answer.error);
        return;
      }
      setState("done");
      if (answer.refused) {
        setMessage(say("zipRefused", { size: sizeText(listing.fileBytes), limit: sizeText(KEEP_LIMIT) }));
        return;
      }
      if (!answer.files || answer.files.length === 0) {
        setMessage(say("zipEmpty"));
        return;
      }
      setMessage("");
      download(new Blob(d88ZipChunks(fflate, answer.files), { type: "application/zip" }), zipName(here.file.name));
    });
  }

  // ---- opening ----

  el.fileInput.addEventListener("change", function () {
    if (!el.fileInput.files || el.fileInput.files.length === 0) return;
    var file = el.fileInput.files[0];
    // Emptied, so that choosing the same file again opens it again.
    el.fileInput.value = "";
    openFile(file);
  });
  el.oneFolder.addEventListener("change", function () {
    if (opened) showListing();
  });
  el.saveZip.addEventListener("click", saveZip);

  function isFileDrag(event) {
    var types = event.dataTransfer && event.dataTransfer.types;
    return types && Array.prototype.indexOf.call(types, "Files") >= 0;
  }
  // The whole page takes a dropped file, so that a drop beside the zone
  // does not open the file in the browser instead.
  document.addEventListener("dragover", function (event) {
    if (!isFileDrag(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    el.dropZone.classList.add("dragging");
  });
  document.addEventListener("dragleave", function (event) {
    if (event.relatedTarget === null) el.dropZone.classList.remove("dragging");
  });
  document.addEventListener("drop", function (event) {
    if (!isFileDrag(event)) return;
    event.preventDefault();
    el.dropZone.classList.remove("dragging");
    var files = event.dataTransfer.files;
    if (files && files.length > 0) openFile(files[0]);
  });

  applyWords();
  hideProgress();
})();

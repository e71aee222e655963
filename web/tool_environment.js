// Given to d88unpack.js (--pre-js): the tool sees the process's own
// environment (TMPDIR, LANG and the locale's other variables), as the
// native tool does, rather than the few variables that emscripten makes
// up for a program.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  Object.assign(ENV, process.env);
});

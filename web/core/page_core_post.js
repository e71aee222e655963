// core.run(args): runs the tool with that command line (args[0] the
// program's name) and gives its exit status. The arguments are copied into
// the core's memory for the run and freed after it.
Module["run"] = function (args) {
  var pointers = [];
  var argv = _malloc(4 * (args.length + 1));
  for (var i = 0; i < args.length; ++i) {
    var size = lengthBytesUTF8(args[i]) + 1;
    var p = _malloc(size);
    stringToUTF8(args[i], p, size);
    pointers.push(p);
    HEAPU32[(argv >> 2) + i] = p;
  }
  HEAPU32[(argv >> 2) + args.length] = 0;
  try {
    return _d88page_run(args.length, argv);
  } finally {
    for (var k = 0; k < pointers.length; ++k) _free(pointers[k]);
    _free(argv);
  }
};
// The page's side of the host, given when the core is made.
Module["pageHost"] = Module["pageHost"];

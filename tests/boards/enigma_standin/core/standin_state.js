/* jslint node: true */
'use strict';

//  standin_state.js - what the stand-in of ENiGMA½'s calls records, for the test to look at:
//  the file base (file id -> entry), every call made, the log lines, the connected callers.

module.exports = {
    storageTags: {}, //  storage tag -> directory
    base: new Map(), //  file id -> { fileName, storageTag, areaTag }
    nextFileId: 1,
    calls: [], //  [ name, ... ]
    logLines: [], //  { level, fields, text }
    clients: new Map(), //  user id -> { messages: [] }
};

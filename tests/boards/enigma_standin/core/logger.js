/* jslint node: true */
'use strict';

//  logger.js - a stand-in of ENiGMA½'s Log: Log.log takes bunyan's (fields, text) calls.

const state = require('./standin_state.js');

const record = level => (fields, text) => state.logLines.push({ level, fields, text });

module.exports = class Log {};
module.exports.log = {
    trace: record('trace'),
    debug: record('debug'),
    info: record('info'),
    warn: record('warn'),
    error: record('error'),
};

// The constant operator table: one row per operator code 0-211 with the leaf
// count, group, commute flag, identifier, user-message name and print symbol.
// The row numbers are fixed: other subsystems and stored data use the codes.
#include "expr/tree.h"

const TreeOperator tree_operators[TreeOp::kCount] = {
    // leaves, group, commute, OpName, TrapName, print symbol
    {0, 0, 0, "undef", "Undefined", "???"},                 // 0
    {0, 0, 0, "realzero", "Real Zero", "0"},                // 1
    {0, 0, 0, "realval", "Real Value", " "},                // 2
    {0, 0, 0, "coordop", "Coordinate", " "},                // 3
    {0, 0, 0, "varble", "Variable", " "},                   // 4
    {0, 0, 0, "vardot", "dt(variable)", " "},               // 5
    {0, 0, 0, "oldvarble", "Old Variable", " "},            // 6
    {0, 0, 0, "varpower", "Power Component", " "},          // 7
    {0, 0, 0, "globalvar", "Global", " "},                  // 8
    {0, 0, 0, "globaldot", "dt(global)", " "},              // 9
    {0, 0, 0, "jump", "jump(variable)", " "},               // 10
    {0, 0, 0, "varrayref", "Array Variable Ref", " "},      // 11
    {0, 0, 0, "garrayref", "Array Global Ref", " "},        // 12
    {0, 0, 0, "arrayref", "Array Reference", " "},          // 13
    {0, 0, 0, "matrixref", "Matrix Reference", " "},        // 14
    {0, 0, 0, "farrayref", "Func Array Reference", " "},    // 15
    {0, 0, 0, "param", "Parameter", " "},                   // 16
    {0, 0, 0, "stageparam", "Staged Param", " "},           // 17
    {0, 0, 0, "stageval", "Staged Value", "Stage#"},        // 18
    {0, 0, 0, "fargop", "Function arg", " "},               // 19
    {0, 0, 0, "voljac", "Vol Jacobian", "VolJ"},            // 20
    {0, 0, 0, "%Rlambda", "Real Eigenvalue", "RLambda"},    // 21
    {0, 0, 0, "%Ilambda", "Imag Eigenvalue", "ILambda"},    // 22
    {0, 0, 0, "%Lambda", "Eigenvalue", "Lambda"},           // 23
    {0, 0, 0, "mode", "Mode", "Mode#"},                     // 24
    {0, 0, 0, "febasis", "FEM basis", "Beta"},              // 25
    {0, 0, 0, "treestring", "String Ref", "String"},        // 26
    {0, 0, 0, "tableval", "Table Value", "Table"},          // 27
    {0, 0, 0, "tablentry", "Table Entry", "Table"},         // 28
    {0, 0, 0, "xferval", "Transfer Value", "Xfer"},         // 29
    {0, 0, 0, "fitfun", "Fit()", "Fit"},                    // 30
    {0, 0, 0, "resolfun", "Resolve()", "Resolve"},          // 31
    {0, 0, 0, "SAVE", "Save()", "Save"},                    // 32
    {0, 0, 0, "LUMP", "Lump()", "Lump"},                    // 33
    {0, 0, 0, "partfun", "Parts()", "Parts"},               // 34
    {0, 0, 0, "globalmin", "GlobalMin", "Gmin"},            // 35
    {0, 0, 0, "globalmax", "GlobalMax", "Gmax"},            // 36
    {0, 0, 0, "gminspot", "MIN Location", "GminX"},         // 37
    {0, 0, 0, "gmaxspot", "MAX Location", "GmaxX"},         // 38
    {0, 0, 0, "timemin", "TimeMin", "Tmin"},                // 39
    {0, 0, 0, "timemax", "TimeMax", "Tmax"},                // 40
    {0, 0, 0, "tminspot", "MIN Time", "TMinX"},             // 41
    {0, 0, 0, "tmaxspot", "MAX Time", "TMaxX"},             // 42
    {0, 0, 0, "areaint", "Area Integral", "Aintegral"},     // 43
    {0, 0, 0, "volint", "Volume Integral", "Vintegral"},    // 44
    {0, 0, 0, "surfint", "Surface Integral", "Sintegral"},  // 45
    {0, 0, 0, "bdryint", "Boundary Integal", "Bintegral"},  // 46
    {0, 0, 0, "timeint", "Time Integral", "Tintegral"},     // 47
    {0, 0, 0, "jelem", "Jacobian Element", "Jac"},          // 48
    {0, 0, 0, "deltat", "Deltat", "Dt"},                    // 49
    {0, 0, 0, "dotwate", "DotWate", "W/Dt"},                // 50
    {0, 0, 0, "valop", "VAL", "Val"},                       // 51
    {0, 0, 0, "sumvar", "Sum Variable", "SumVar"},          // 52
    {0, 0, 0, "scalesize", "Feature Size", "Scale"},        // 53
    {0, 0, 0, "cellsize", "Cell Size", "Csize"},            // 54
    {0, 0, 0, "celldx2", "Cell XSize", "Cdx2"},             // 55
    {0, 0, 0, "celldy2", "Cell YSize", "Cdy2"},             // 56
    {0, 0, 0, "celldz2", "Cell ZSize", "Cdz2"},             // 57
    {0, 0, 0, "errorval", "Cell Error", "Xerror"},          // 58
    {0, 0, 0, "unormx", "Unormal.x", "Nx"},                 // 59
    {0, 0, 0, "unormy", "Unormal.y", "Ny"},                 // 60
    {0, 0, 0, "unormz", "Unormal.z", "Nz"},                 // 61
    {0, 0, 0, "utanx", "Utangent.x", "Tx"},                 // 62
    {0, 0, 0, "utany", "Utangent.y", "Ty"},                 // 63
    {0, 0, 0, "utanz", "Utangent.z", "Tz"},                 // 64
    {0, 0, 0, "timerror", "Time Error", "Terror"},          // 65
    {0, 0, 0, "unitx", "UnitX", "UnitX"},                   // 66
    {0, 0, 0, "unity", "UnitY", "UnitY"},                   // 67
    {0, 0, 0, "unitz", "UnitZ", "UnitZ"},                   // 68
    {0, 0, 0, "Edgedistop", "Edge Distance", "EDist"},      // 69
    {1, 1, 0, "negateop", "Negate", "-"},                   // 70
    {1, 1, 0, "intpower", "int Power", "^"},                // 71
    {1, 1, 0, "square", "Square", "Sqr"},                   // 72
    {1, 1, 0, "sqrt", "Sqrt", "Sqrt"},                      // 73
    {1, 1, 0, "round", "Round", "Rnd"},                     // 74
    {1, 1, 0, "abs", "Abs", "Abs"},                         // 75
    {1, 1, 0, "asinop", "Asin", "Asin"},                    // 76
    {1, 1, 0, "acosop", "Acos", "Acos"},                    // 77
    {1, 1, 0, "atanop", "Atan", "Atan"},                    // 78
    {1, 1, 0, "sinop", "Sin", "Sin"},                       // 79
    {1, 1, 0, "cosop", "Cos", "Cos"},                       // 80
    {1, 1, 0, "tanop", "Tan", "Tan"},                       // 81
    {1, 1, 0, "cotop", "Cot", "Cot"},                       // 82
    {1, 1, 0, "sinhop", "Sinh", "Sinh"},                    // 83
    {1, 1, 0, "coshop", "Cosh", "Cosh"},                    // 84
    {1, 1, 0, "tanhop", "Tanh", "Tanh"},                    // 85
    {1, 1, 0, "sechop", "Sech", "Sech"},                    // 86
    {1, 1, 0, "cothhop", "Coth", "Coth"},                   // 87
    {1, 1, 0, "cschop", "Csch", "Csch"},                    // 88
    {1, 1, 0, "besjop", "Bessel J", "BesJ"},                // 89
    {1, 1, 0, "besyop", "Bessel Y", "BesY"},                // 90
    {1, 1, 0, "besiop", "Bessel I", "BesI"},                // 91
    {1, 1, 0, "beskop", "Bessel K", "BesK"},                // 92
    {1, 1, 0, "erfcop", "Erfc", "Erfc"},                    // 93
    {1, 1, 0, "erfop", "Erf", "Erf"},                       // 94
    {1, 1, 0, "expop", "Exp", "Exp"},                       // 95
    {1, 1, 0, "log10op", "Log10", "Log10"},                 // 96
    {1, 1, 0, "logop", "Ln", "Ln"},                         // 97
    {1, 1, 0, "recipop", "Reciprocal", "1/"},               // 98
    {1, 1, 0, "signop", "Sign", "Sign"},                    // 99
    {1, 1, 0, "ustepf", "Ustep", "Ustep"},                  // 100
    {1, 1, 0, "upfactor", "Upwind Factor", "UP"},           // 101
    {1, 1, 0, "lognot", "Logical NOT", "!"},                // 102
    {1, 1, 0, "passive", "Passive", "Passive"},             // 103
    {1, 1, 0, "gamma", "Gamma", "Gamma"},                   // 104
    {1, 1, 0, "eifun", "Expint", "EI"},                     // 105
    {1, 1, 0, "expint", "Expint", "Eint"},                  // 106
    {1, 1, 0, "randomf", "Random", "Random"},               // 107
    {1, 1, 0, "varrayix", "Array Variable Indexer", " "},   // 108
    {1, 1, 0, "garrayix", "Array Global Indexer", " "},     // 109
    {1, 1, 0, "arrayix", "Array Indexer", " "},             // 110
    {1, 1, 0, "transposop", "Transpose", "Transpose"},      // 111
    {1, 1, 0, "invertop", "Inverse", "Inverse"},            // 112
    {2, 2, 1, "addop", "Add", "+"},                         // 113
    {2, 2, 0, "subop", "Subtract", "-"},                    // 114
    {2, 2, 1, "mulop", "Multiply", "*"},                    // 115
    {2, 2, 0, "divop", "Divide", "/"},                      // 116
    {2, 2, 0, "modop", "Mod", "Mod"},                       // 117
    {2, 2, 0, "powerop", "Power", "^"},                     // 118
    {2, 2, 0, "muladdop", "Dot Product", "Dot"},            // 119
    {2, 2, 0, "mulmulop", "Matrix Multiply", "**"},         // 120
    {2, 2, 0, "divdivop", "Matrix Inverse", "//"},          // 121
    {2, 2, 0, "atan2op", "Atan2", "Atan2"},                 // 122
    {2, 2, 0, "atan2piop", "Atan2pi", "Atan2pi"},           // 123
    {2, 2, 1, "minop", "MIN", "Min"},                       // 124
    {2, 2, 1, "maxop", "MAX", "Max"},                       // 125
    {2, 2, 0, "urampf", "Uramp", "Uramp"},                  // 126
    {2, 2, 0, "upulsef", "Upulse", "Upulse"},               // 127
    {2, 2, 0, "ltnop", "Less", "<"},                        // 128
    {2, 2, 0, "leqop", "Less", "<="},                       // 129
    {2, 2, 1, "equop", "Equal", "=="},                      // 130
    {2, 2, 1, "neqop", "Not Equal", "!="},                  // 131
    {2, 2, 0, "geqop", "Greater", ">="},                    // 132
    {2, 2, 0, "gtrop", "Greater", ">"},                     // 133
    {2, 2, 1, "logor", "Or", "|"},                          // 134
    {2, 2, 1, "logand", "And", "&"},                        // 135
    {2, 2, 0, "gammai", "Gamma", "Gamma"},                  // 136
    {2, 2, 0, "matrixix", "Matrix Index", " "},             // 137
    {1, 3, 0, "integral", "Integral", " "},                 // 138
    {1, 3, 0, "bintegral", "Bintegral", " "},               // 139
    {1, 4, 0, "deriv", "Derivative", " "},                  // 140
    {1, 4, 0, "vdiv", "Divergence", "DIV"},                 // 141
    {1, 4, 0, "grad", "Gradient", "GRAD"},                  // 142
    {1, 4, 0, "vcurl", "Curl", "CURL"},                     // 143
    {1, 4, 0, "del2", "Del2", "Del2"},                      // 144
    {0, 5, 0, "complex0", "Complex Zero", " "},             // 145
    {2, 5, 0, "complexval", "Complex Value", "Complex"},    // 146
    {1, 5, 0, "realpart", "Real()", "Real"},                // 147
    {1, 5, 0, "imagpart", "Imag()", "Imag"},                // 148
    {1, 5, 0, "cexpop", "Cexp()", "Cexp"},                  // 149
    {2, 5, 0, "cexpop2", "Cexp2()", "Cexp2"},               // 150
    {1, 5, 0, "cargop", "Carg()", "Carg"},                  // 151
    {2, 5, 0, "cargop2", "Carg2()", "Carg"},                // 152
    {1, 5, 0, "conjg", "Conj()", "Conj"},                   // 153
    {1, 5, 0, "clogop", "Clog()", "Clog"},                  // 154
    {2, 5, 0, "clog2", "Clog2()", "Clog"},                  // 155
    {1, 5, 0, "cabsop", "Cabs()", "Cabs"},                  // 156
    {2, 5, 0, "cabs2", "Cabs2()", "Cabs"},                  // 157
    {1, 5, 0, "csqrtop", "Csqrt()", "Csqrt"},               // 158
    {2, 5, 0, "csqrtop2", "Csqrt2()", "Csqrt"},             // 159
    {0, 6, 0, "nullvector", "NULL Vector", " "},            // 160
    {3, 6, 0, "vector", "Vector", " "},                     // 161
    {2, 6, 1, "vdot", "Dot", "<.>"},                        // 162
    {2, 6, 0, "vcross", "Cross", "<x>"},                    // 163
    {2, 6, 0, "vmul", "Vmul", "<*>"},                       // 164
    {1, 6, 0, "vecleng", "Length()", "Length"},             // 165
    {1, 6, 0, "vecleng2", "Length2()", "Length2"},          // 166
    {1, 6, 0, "vxcomp", "Xcomp()", "Xcomp"},                // 167
    {1, 6, 0, "vycomp", "Ycomp()", "Ycomp"},                // 168
    {1, 6, 0, "vzcomp", "Zcomp()", "Zcomp"},                // 169
    {1, 6, 0, "vncomp", "Normal()", "Normal"},              // 170
    {1, 6, 0, "vtcomp", "Tangential()", " "},               // 171
    {0, 6, 0, "unormop", "Unit Normal()", " "},             // 172
    {3, 6, 0, "tensor", "Tensor", "Tensor"},                // 173
    {1, 6, 0, "txxcomp", "XXcomp()", "TXX"},                // 174
    {1, 6, 0, "txycomp", "XYcomp()", "TXY"},                // 175
    {1, 6, 0, "txzcomp", "XZcomp()", "TXZ"},                // 176
    {1, 6, 0, "tyxcomp", "YXcomp()", "TYX"},                // 177
    {1, 6, 0, "tyycomp", "YYcomp()", "TYY"},                // 178
    {1, 6, 0, "tyzcomp", "YZcomp()", "TYZ"},                // 179
    {1, 6, 0, "tzxcomp", "ZXcomp()", "TZX"},                // 180
    {1, 6, 0, "tzycomp", "ZYcomp()", "TZY"},                // 181
    {1, 6, 0, "tzzcomp", "ZZcomp()", "TZZ"},                // 182
    {3, 7, 0, "ifthen", "If", " "},                         // 183
    {3, 7, 0, "swageif", "Swage", "Swage"},                 // 184
    {3, 7, 0, "rampif", "Ramp", "Ramp"},                    // 185
    {1, 7, 0, "fuzzop", "Fuzz", "Fuzz"},                    // 186
    {2, 7, 0, "fuzzdif", "D(Fuzz)", "fuzzdif"},             // 187
    {3, 7, 0, "floorop", "Floor", "Floor"},                 // 188
    {3, 7, 0, "ceilop", "Ceiling", "Ceiling"},              // 189
    {3, 7, 0, "pointvec", "Point Vector", "Point"},         // 190
    {3, 7, 0, "pointval", "Point Coord", "Point"},          // 191
    {0, 7, 0, "movepoint", "Movable Point", "Point"},       // 192
    {1, 7, 0, "nodexyz", "Node Coord", "Node"},             // 193
    {1, 7, 0, "function", "Function Call", "Call"},         // 194
    {2, 7, 0, "argchain", "Argument Chain", "Arg"},         // 195
    {3, 7, 0, "sumop", "Sum()", "Sum"},                     // 196
    {2, 7, 0, "evalop", "Eval()", "Eval"},                  // 197
    {1, 7, 0, "subdef", "CSE Define", "CSEDef"},            // 198
    {0, 7, 0, "subref", "CSE Reference", "CSERef"},         // 199
    {2, 7, 0, "kkkrhs", "Segregate RHS", "RHS"},            // 200
    {2, 7, 0, "kkktime", "Segregate Time", "Time"},         // 201
    {3, 7, 0, "kkkord", "Segregate Order", "Order"},        // 202
    {3, 7, 0, "kkkxyz", "Segregate Coord", "Coord"},        // 203
    {0, 7, 0, "cubicf", "Spline surf func", "Spline"},      // 204
    {0, 7, 0, "cubicg", "Spline surf grad", "SplineGrad"},  // 205
    {3, 7, 0, "cylspec", "Cylinder data", "CYL"},           // 206
    {0, 7, 0, "Frontop", "Front data", "FRONT"},            // 207
    {1, 7, 0, "bxposop", "Xboundary", "Xboundary"},         // 208
    {1, 7, 0, "byposop", "Yboundary", "Yboundary"},         // 209
    {1, 7, 0, "bzposop", "Zboundary", "Zboundary"},         // 210
    {0, 7, 0, "lastop", "Illegal op", "!@#$%"},             // 211
};

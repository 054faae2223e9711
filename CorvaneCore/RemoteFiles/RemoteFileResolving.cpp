#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"

namespace corvane::RemoteFileScripts {

QString resolveFunction(const RemoteFileDialect& dialect) {
    const QString canon = dialect.resolver == RemoteFileTools::Resolver::realpath ? QStringLiteral("realpath --")
                                                                                   : QStringLiteral("readlink -f --");
    // The "printf ." keeps line breaks that end a path from being eaten by the command substitution.
    return QStringLiteral("vq_canon() {\n"
                          "  vq_r=$(%1 \"$1\" 2>/dev/null && printf .) || return 1\n"
                          "  vq_r=${vq_r%??}\n"
                          "  [ -n \"$vq_r\" ]\n"
                          "}\n"
                          "vq_resolve() {\n"
                          "  vq_q=$1; vq_sfx=; vq_hops=0\n"
                          "  while [ \"$vq_hops\" -lt 64 ]; do\n"
                          "    vq_hops=$((vq_hops + 1))\n"
                          "    if vq_canon \"$vq_q\"; then\n"
                          "      [ -z \"$vq_sfx\" ] || vq_r=${vq_r%/}$vq_sfx\n"
                          "      return 0\n"
                          "    fi\n"
                          "    if [ -h \"$vq_q\" ]; then\n"
                          "      vq_l=$(readlink -- \"$vq_q\" 2>/dev/null && printf .) || return 1\n"
                          "      vq_l=${vq_l%??}\n"
                          "      case $vq_l in /*) vq_q=$vq_l ;; *) vq_q=${vq_q%/*}/$vq_l ;; esac\n"
                          "      continue\n"
                          "    fi\n"
                          "    case $vq_q in /?*) ;; *) return 1 ;; esac\n"
                          "    vq_sfx=/${vq_q##*/}$vq_sfx\n"
                          "    vq_q=${vq_q%/*}\n"
                          "    [ -n \"$vq_q\" ] || vq_q=/\n"
                          "  done\n"
                          "  return 1\n"
                          "}\n")
        .arg(canon);
}

} // namespace corvane::RemoteFileScripts

# How many compiles and links of this build run at once, from the memory the
# build has: Ninja job pools, sized when the build is configured.
#
# A build takes one job per core. Most units need a few hundred megabytes,
# those of the application state and the tests built on it up to 800; on a
# machine with little memory (or a control group that caps it) a job per core
# runs it out. The pools hold the jobs of each kind to what fits, and where a
# job per core fits they hold nothing back. They are sized once, when the
# build is configured: unlike a wait per job on the free memory, they never
# hold a job back while there is room for it, and no other build on the
# machine waits on this one.
#
#   VELMORA_BUILD_MEMORY_MB     memory the build may take, in MB (default: a
#                               share of the machine's memory, or of its control
#                               group's limit where that is lower)
#   VELMORA_BUILD_MEMORY_SHARE  that share in percent (default 75; a build
#                               beside a pass of tests takes less)
#
# Only Ninja reads job pools; another generator builds as asked.

# The lowest memory limit of this process's control group and those above it,
# in MiB; empty where there is none (cgroup v2 and v1's memory hierarchy).
# VELMORA_CGROUP_ROOT stands in for / (the tests' made-up hierarchies).
function(velmora_cgroup_memory_limit_mb out)
  set(limit "")
  set(top "${VELMORA_CGROUP_ROOT}")
  if(EXISTS ${top}/proc/self/cgroup)
    file(STRINGS ${top}/proc/self/cgroup groups)
    foreach(line IN LISTS groups)
      if(line MATCHES "^0::(.*)$")
        set(root ${top}/sys/fs/cgroup)
        set(file memory.max)
        set(path "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^[0-9]+:([^:]*,)?memory(,[^:]*)?:(.*)$")
        set(root ${top}/sys/fs/cgroup/memory)
        set(file memory.limit_in_bytes)
        set(path "${CMAKE_MATCH_3}")
      else()
        continue()
      endif()
      # Up from the group to the root: the lowest limit on the way holds.
      foreach(level RANGE 64)
        if(EXISTS "${root}${path}/${file}")
          file(READ "${root}${path}/${file}" value)
          string(STRIP "${value}" value)
          # "max" is none; cgroup v1's "no limit" (a page short of 2^63)
          # is far above any machine's memory, and is left by the caller.
          if(value MATCHES "^[0-9]+$")
            math(EXPR mb "${value} / 1048576")
            if(limit STREQUAL "" OR mb LESS limit)
              set(limit ${mb})
            endif()
          endif()
        endif()
        if(path STREQUAL "/" OR path STREQUAL "")
          break()
        endif()
        get_filename_component(path "${path}" DIRECTORY)
      endforeach()
    endforeach()
  endif()
  set(${out} "${limit}" PARENT_SCOPE)
endfunction()

# What one job of each kind is taken to need, in MiB, from the peak resident
# sizes of a whole RelWithDebInfo build: nine units in ten stay under 450 MB
# and all but the heavy targets' under 530; the heavy targets' units reach
# 750 (790 under AddressSanitizer); no link passes 250.
set(velmora_compile_job_mb 500)
set(velmora_heavy_job_mb 900)
set(velmora_link_job_mb 400)

# How many jobs of each kind fit in `budget` MiB on `cores` cores.
function(velmora_job_pool_sizes budget cores out_compile out_heavy out_link)
  math(EXPR all_heavy "${cores} * ${velmora_heavy_job_mb}")
  if(NOT budget LESS all_heavy)
    # A job per core fits whatever each one is: the pools hold nothing back.
    set(compile ${cores})
    set(heavy ${cores})
    set(link ${cores})
  else()
    # The heavy units and the links take a third and a quarter of it at
    # most, the other units the rest; each kind has at least one job at a
    # time, so the build always goes on.
    math(EXPR heavy "${budget} / 3 / ${velmora_heavy_job_mb}")
    math(EXPR link "${budget} / 4 / ${velmora_link_job_mb}")
    foreach(n heavy link)
      if(${n} LESS 1)
        set(${n} 1)
      endif()
    endforeach()
    math(EXPR rest "${budget} - ${heavy} * ${velmora_heavy_job_mb} - ${link} * ${velmora_link_job_mb}")
    math(EXPR compile "${rest} / ${velmora_compile_job_mb}")
    if(compile LESS 1)
      set(compile 1)
    endif()
  endif()
  set(${out_compile} ${compile} PARENT_SCOPE)
  set(${out_heavy} ${heavy} PARENT_SCOPE)
  set(${out_link} ${link} PARENT_SCOPE)
endfunction()

# The build's memory budget in MiB: VELMORA_BUILD_MEMORY_MB, else the share
# of the machine's memory or of its control group's limit where that is lower.
function(velmora_build_memory_budget out)
  if(VELMORA_BUILD_MEMORY_MB)
    set(${out} ${VELMORA_BUILD_MEMORY_MB} PARENT_SCOPE)
    return()
  endif()
  cmake_host_system_information(RESULT total QUERY TOTAL_PHYSICAL_MEMORY)
  velmora_cgroup_memory_limit_mb(limit)
  if(NOT limit STREQUAL "" AND limit LESS total)
    set(total ${limit})
  endif()
  set(share 75)
  if(VELMORA_BUILD_MEMORY_SHARE)
    set(share ${VELMORA_BUILD_MEMORY_SHARE})
  endif()
  math(EXPR budget "${total} * ${share} / 100")
  set(${out} ${budget} PARENT_SCOPE)
endfunction()

function(velmora_set_job_pools)
  if(NOT CMAKE_GENERATOR MATCHES "Ninja")
    return()
  endif()
  velmora_build_memory_budget(budget)
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  velmora_job_pool_sizes(${budget} ${cores} compile heavy link)
  set_property(GLOBAL PROPERTY JOB_POOLS velmora_compile=${compile} velmora_heavy=${heavy} velmora_link=${link})
  set(CMAKE_JOB_POOL_COMPILE velmora_compile PARENT_SCOPE)
  set(CMAKE_JOB_POOL_LINK velmora_link PARENT_SCOPE)
  message(STATUS "Build jobs for ${budget} MB: ${compile} compiles, ${heavy} heavy compiles, ${link} links at once")
endfunction()

# The targets whose units need the heavy jobs' memory.
function(velmora_heavy_units)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set_property(TARGET ${ARGN} PROPERTY JOB_POOL_COMPILE velmora_heavy)
  endif()
endfunction()
